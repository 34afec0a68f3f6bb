-- Cases of the script classes, run by the player as a scenario script. Each
-- case is one call of case(name, run, expected): run is called under pcall;
-- expected is the value it must return (numbers within 1e-6, tables of values
-- element by element) or fails("text"), the exact error text without its
-- position. The last line printed tells "N passed, M failed", after the names
-- of the failed cases.

local cases = {}

local function case(name, run, expected)
  cases[#cases + 1] = {name = name, run = run, expected = expected}
end

local function fails(text)
  return {error = text}
end

local function same(expected, actual)
  if type(expected) == "number" and type(actual) == "number" then
    return math.abs(expected - actual) <= 1e-6
  end
  if type(expected) == "table" and type(actual) == "table" then
    if #expected ~= #actual then return false end
    for i = 1, #expected do
      if not same(expected[i], actual[i]) then return false end
    end
    return true
  end
  return expected == actual
end

local function show(value)
  if type(value) ~= "table" then return tostring(value) end
  local parts = {}
  for i = 1, #value do parts[i] = show(value[i]) end
  return "{" .. table.concat(parts, ", ") .. "}"
end

-- The text of an error without the "chunk:line: " in front of it.
local function withoutPosition(message)
  local text = tostring(message)
  return (text:gsub("^[^\n]-:%d+: ", "", 1))
end

local function components(value)
  return {value:get()}
end

-- Constructors and their misuse.
case("Object() is null", function() return Object():isNull() end, true)
case("Object copies an object", function() return Object(Object()):isNull() end, true)
case("Object with two arguments", function() return Object(Object(), Object()) end,
     fails("Invalid parameter number in Object:Object (constructor)"))
case("Object of a number", function() return Object(1) end,
     fails("Invalid parameter type in Object:Object (constructor)"))
case("Object of a Vector3", function() return Object(Vector3()) end,
     fails("Invalid binder type in Object:Object (constructor)"))
case("Object3D of a Quaternion", function() return Object3D(Quaternion()) end,
     fails("Invalid binder type in Object3D:Object3D (constructor)"))
case("Object3D with two arguments", function() return Object3D(Object3D(), Object3D()) end,
     fails("Invalid parameter number in Object3D:Object3D (constructor)"))
case("Script of a string", function() return Script("turn") end,
     fails("Invalid parameter type in Script:Script (constructor)"))
case("Script of a Vector3", function() return Script(Vector3()) end,
     fails("Invalid binder type in Script:Script (constructor)"))
case("EventManager cannot be made", function() return EventManager() end,
     fails("Call to EventManager:EventManager (constructor), use getEventManager instead"))
case("Timer with two arguments", function() return Timer(1, 2) end, fails("Invalid constructor for Timer"))
case("Timer of a number", function() return Timer(1) end,
     fails("Invalid parameter type in Timer:Timer (constructor)"))
case("Timeline of an Object3D", function() return Timeline(Object3D()) end,
     fails("Invalid parameter class in Timeline Constructor !"))
case("TimeManager of a Vector3", function() return TimeManager(Vector3()) end,
     fails("Invalid binder type in TimeManager:TimeManager (constructor)"))
case("Vector3 with two numbers", function() return Vector3(1, 2) end,
     fails("Invalid parameter number in Vector3:Vector3 (constructor)"))
case("Vector3 of a Quaternion", function() return Vector3(Quaternion()) end,
     fails("Invalid binder type in Vector3:Vector3 (constructor)"))

-- Calls on null objects, wrong argument counts and classes.
case("null Object:getName", function() return Object():getName() end, fails("Null caller in Object:getName"))
case("null Object3D:getVisible", function() return Object3D():getVisible() end,
     fails("Null caller in Object3D:getVisible"))
case("null Script:getOwner", function() return Script():getOwner() end, fails("Null caller in Script:getOwner"))
case("null Timeline:getTime", function() return Timeline():getTime() end, fails("Null caller in Timeline:getTime"))
case("null TimeManager:getTime", function() return TimeManager():getTime() end,
     fails("Null caller in TimeManager:getTime"))
case("Vector3:getX with an argument", function() return Vector3():getX(1) end,
     fails("Invalid parameter number in Vector3:getX"))
case("Vector3:set with two numbers", function() Vector3():set(1, 2) end,
     fails("Invalid parameter number in Vector3:set"))
case("Vector3:setX of a word", function() Vector3():setX("abc") end,
     fails("Invalid parameter type in Vector3:setX"))
case("Vector3:dotProduct of a Quaternion", function() return Vector3():dotProduct(Quaternion()) end,
     fails("Invalid binder type in Vector3:dotProduct"))
case("Vector3 plus a number", function() return Vector3() + 1 end, fails("Invalid parameter type in Vector3:add"))
case("Vector3 times a Vector3", function() return Vector3() * Vector3() end,
     fails("Invalid parameter type in Vector3:mul"))
case("Quaternion times a Vector3", function() return Quaternion() * Vector3() end,
     fails("Invalid binding type in Quaternion:mul"))
case("a Vector3 method on a Quaternion", function() return Vector3.get(Quaternion()) end,
     fails("bad argument #1 to 'get' (Vector3 expected, got userdata)"))
case("Timer:getTime with an argument", function() return Timer():getTime(1) end,
     fails("Invalid parameter number in Timer:getTime"))

-- Global constants.
case("result codes", function() return {eOk, eFailed, eInvalidParameter, eTimeout} end, {0, -1, -8, -14})
case("class identifiers", function() return {CID_OBJECT3D, CID_SCRIPT, CID_ANIMATION} end, {16, 512, 256})
case("the Lua script class is a class of its own",
     function() return CID_LUASCRIPT ~= CID_SCRIPT and type(CID_LUASCRIPT) end, "number")
case("keys", function() return {ZEKEYBOARD_ESCAPE, ZEKEYBOARD_A, ZEKEYBOARD_KEYCOUNT} end, {1, 30, 256})
case("reference frames", function() return {ZE_OBJECT3DREF_LOCAL, ZE_OBJECT3DREF_WORLD} end, {0, 2})
case("separators", function() return ZE_DIRECTORYSEPARATOR .. ZE_EXTENSIONSEPARATOR end, "\\.")
case("axes", function() return {ZE_AXIS_X, ZE_AXIS_NEGZ} end, {0, 5})

-- Vector3 and Quaternion arithmetic.
case("Vector3 sum", function() return components(Vector3(1, 2, 3) + Vector3(4, 5, 6)) end, {5, 7, 9})
case("Vector3 difference", function() return components(Vector3(1, 2, 3) - Vector3(4, 6, 8)) end, {-3, -4, -5})
case("Vector3 scaled", function() return components(Vector3(1, 2, 3) * 2) end, {2, 4, 6})
case("Vector3 divided", function() return components(Vector3(1, 2, 3) / 4) end, {0.25, 0.5, 0.75})
case("Vector3 negated", function() return components(-Vector3(1, -2, 3)) end, {-1, 2, -3})
case("Vector3 dot product", function() return Vector3(1, 2, 3):dotProduct(Vector3(4, -5, 6)) end, 12)
case("Vector3 length", function() return Vector3(3, 0, 4):magnitude() end, 5)
case("Vector3 normalised", function()
  local v = Vector3(3, 0, 4)
  v:normalize()
  return components(v)
end, {0.6, 0, 0.8})
case("Vector3 angle", function() return Vector3(1, 0, 0):getRadianAngle(Vector3(0, 3, 0)) end, math.pi / 2)
case("Vector3 copies do not share", function()
  local a = Vector3(1, 2, 3)
  local b = Vector3(a)
  b:setX(9)
  return {a:getX(), b:getX()}
end, {1, 9})
case("quarter turns about y make a half turn", function()
  local s = math.sqrt(0.5)
  local quarter = Quaternion(0, s, 0, s)
  return components(quarter * quarter)
end, {0, 1, 0, 0})
case("i times j is k", function() return components(Quaternion(1, 0, 0, 0) * Quaternion(0, 1, 0, 0)) end,
     {0, 0, 1, 0})
case("a quaternion times its reciprocal", function()
  local q = Quaternion(1, 2, 3, 4)
  return components(q * q:getReciprocal())
end, {0, 0, 0, 1})
case("Quaternion sum", function() return components(Quaternion(1, 2, 3, 4) + Quaternion(4, 3, 2, 1)) end,
     {5, 5, 5, 5})
case("Quaternion norm", function() return Quaternion(1, 2, 3, 4):squaredNorm() end, 30)
case("Quaternion conjugate", function() return components(Quaternion(1, 2, 3, 4):getConjugate()) end,
     {-1, -2, -3, 4})

-- The running script, its owner and its parameters (set in the scenario).
local me = getCurrentScript()
case("the running script", function() return {me:getName(), me:getClassID() == CID_LUASCRIPT} end,
     {"table", true})
case("its owner is the scene", function()
  local owner = getCurrentScriptOwner()
  return {owner:getName(), owner:getClassID(), getCurrentScene():getName()}
end, {"cases", CID_SCENE, "cases"})
case("getCurrentScript with an argument", function() return getCurrentScript(1) end,
     fails("Invalid parameter number in getCurrentScript"))
case("getCurrentScriptOwner with an argument", function() return getCurrentScriptOwner(1) end,
     fails("Invalid parameter number in getCurrentScriptOwner"))
case("parameters from the scenario", function()
  local v = me:getLocalParameter(1)
  return {me:getInputParameterCount(), me:getInputParameter(0), me:getInputParameter(1), me:getLocalParameter(0),
          v:getX(), v:getY(), v:getZ()}
end, {2, 1.5, "hello", 4, 1, 2, 3})
case("a real parameter round trip", function()
  me:setInputParameter(0, 2.25)
  return me:getInputParameter(0)
end, 2.25)
case("a number into a string parameter", function()
  me:setInputParameter(1, 5)
  return {type(me:getInputParameter(1)), me:getInputParameter(1)}
end, {"string", "5"})
case("a real into an integer parameter", function()
  me:setLocalParameter(0, 2.9)
  return me:getLocalParameter(0)
end, 2)
case("a vector parameter round trip", function()
  me:setLocalParameter(1, Vector3(4, 5, 6))
  return components(me:getLocalParameter(1))
end, {4, 5, 6})
case("a parameter past the last", function() return me:getInputParameter(2) end,
     fails("Invalid parameter value in Script:getParameter"))
case("a word into a real parameter", function() me:setInputParameter(0, "x") end,
     fails("Invalid parameter type in Script:setParameter"))
case("a parameter without index", function() return me:getInputParameter() end,
     fails("Invalid parameter number in Script::getParameter"))

-- Event identifiers of the player's and the scene's event managers.
local events = getEventManager()
case("player events by name", function()
  return {events:getEventID("LOADING"), events:getEventID("PLAY"), events:getEventID("STOP")}
end, {0, 12, 13})
case("scene events by name", function()
  local sceneEvents = getCurrentScene():getEventManager()
  return {sceneEvents:getEventID("CREATE"), sceneEvents:getEventID("PLAY"), sceneEvents:getEventID("BREAKRESUME")}
end, {0, 11, 17})
case("event names by number", function() return {events:getEvent(3), events:getEvent(999)} end,
     {"CLOSED", "UNKNOWN EVENT"})
case("an unknown event name", function() return {events:getEventID("NO SUCH EVENT"), events:fireEvent("NO SUCH EVENT")} end,
     {-1, -8})
case("a new event keeps its number", function()
  local first = events:registerEvent("SCRIPT CASES")
  return {first >= 14, events:registerEvent("SCRIPT CASES") == first, events:isRegisteredEvent("SCRIPT CASES")}
end, {true, true, true})
case("getEventManager with an argument", function() return getEventManager(1) end,
     fails("Invalid parameter number in getEventManager"))
case("listenEvent with a table", function() return events:listenEvent("PLAY", {}) end,
     fails("Invalid parameter type in EventManager:listenEvent"))
case("getEventID of a number", function() return events:getEventID({}) end,
     fails("Invalid parameter type in EventManager:getEventID"))

-- Scenes and rotations.
case("scenes past the last are null", function() return getScene(getSceneCount()):isNull() end, true)
case("getScene of a word", function() return getScene("first") end, fails("Invalid parameter type in getScene"))
case("the identity has no angles", function() return {quat2Euler(Quaternion())} end, {0, 0, 0})
case("a quarter turn about y", function()
  local q = Quaternion()
  euler2Quat(0, 90, 0, q)
  return components(q)
end, {0, math.sqrt(0.5), 0, math.sqrt(0.5)})
case("quat2Euler of a number", function() return quat2Euler(1) end,
     fails("Invalid parameter in function quat2Euler, 1st parameter must be a quaternion"))

-- The scene and its objects through their classes.
case("the owner as a Scene", function()
  local scene = Scene(getCurrentScriptOwner())
  return {scene:getName(), scene:isPlaying(), scene:isPaused()}
end, {"cases", true, false})
case("the camera by name", function()
  local found = getCurrentScene():getObjectByName("eye")
  return {Camera(found):getName(), found:getClassID()}
end, {"eye", CID_CAMERA})
case("a frame number", function() return type(getCurrentScene():getTimeManager():getFrameNumber()) end, "number")
case("Camera of the scene", function() return Camera(getCurrentScene()) end,
     fails("Invalid binder type in Camera:Camera (constructor)"))
case("Module of a Vector3", function() return Module(Vector3()) end,
     fails("Invalid binder type in Module:Module (constructor)"))
case("Scene of the camera", function() return Scene(getCurrentScene():getObjectByName("eye")) end,
     fails("Invalid binder type in Scene:Scene (constructor)"))
case("RenderTarget of a Quaternion", function() return RenderTarget(Quaternion()) end,
     fails("Invalid binder type in RenderTarget:RenderTarget (constructor)"))
case("Viewport of the camera", function() return Viewport(getCurrentScene():getObjectByName("eye")) end,
     fails("Invalid binder type in Viewport:Viewport (constructor)"))
case("Viewport with two arguments", function() return Viewport(Object(), Object()) end,
     fails("Invalid parameter number in Viewport:Viewport (constructor)"))
case("Animation of a number", function() return Animation(1) end,
     fails("Invalid parameter type in Animation:Animation (constructor)"))
case("Animation of an Object", function() return Animation(Object()) end,
     fails("Invalid binder type in Animation:Animation (constructor)"))
case("ComponentInterface cannot be made", function() return ComponentInterface() end,
     fails("Call to ComponentInterface:ComponentInterface (constructor), use getComponentInterface instead"))

-- Textures, video textures, video captures and their configurations.
local function made(classId, class)
  return class(getCurrentScene():createObject(classId))
end
case("Texture() is null", function() return {Texture():isNull(), VideoTexture.new():isNull()} end, {true, true})
case("Texture of a Vector3", function() return Texture(Vector3()) end,
     fails("Invalid binder type in Texture:Texture (constructor)"))
case("Texture of a number", function() return Texture(1) end,
     fails("Invalid parameter type in Texture:Texture (constructor)"))
case("Texture with two arguments", function() return Texture(Texture(), Texture()) end,
     fails("Invalid parameter number in Texture:Texture (constructor)"))
case("VideoTexture of the camera", function() return VideoTexture(getCurrentScene():getObjectByName("eye")) end,
     fails("Invalid binder type in VideoTexture:VideoTexture (constructor)"))
case("VideoTexture of a plain texture", function() return VideoTexture(made(CID_TEXTURE, Texture)) end,
     fails("Invalid binder type in VideoTexture:VideoTexture (constructor)"))
case("VideoTexture with two arguments", function() return VideoTexture(Object(), Object()) end,
     fails("Invalid parameter number in VideoTexture:VideoTexture (constructor)"))
case("null Texture:getWidth", function() return Texture():getWidth() end, fails("Null caller in Texture:getWidth"))
case("null VideoTexture:getWidth names Texture", function() return VideoTexture():getWidth() end,
     fails("Null caller in Texture:getWidth"))
case("null VideoTexture:getName names Object", function() return VideoTexture():getName() end,
     fails("Null caller in Object:getName"))
case("null VideoTexture:setVideoCapture", function() return VideoTexture():setVideoCapture(VideoCapture()) end,
     fails("Null caller in VideoTexture:setVideoCapture"))
case("a video texture is not reloaded", function() return {type(Texture.reload), type(VideoTexture.reload)} end,
     {"function", "nil"})
case("a new texture's attributes", function()
  local t = made(CID_TEXTURE, Texture)
  return {t:getWidth(), t:getHeight(), t:getDepth(), t:getNumMipmaps(), t:getGamma(), t:getFSAA(), t:getUsage(),
          t:getFormat(), t:hasAlpha(), t:getClassID()}
end, {1, 1, 1, 0, 1, 0, 0, PF_UNKNOWN, false, CID_TEXTURE})
case("texture attributes round trip, to the nearest integer", function()
  local t = made(CID_TEXTURE, Texture)
  t:setWidth(2.5) t:setHeight("7") t:setDepth(3.5) t:setNumMipmaps(2) t:setGamma(0.25) t:setFSAA(4)
  t:setUsage(TU_DYNAMIC_WRITE_ONLY) t:setFormat(PF_A8R8G8B8)
  return {t:getWidth(), t:getHeight(), t:getDepth(), t:getNumMipmaps(), t:getGamma(), t:getFSAA(), t:getUsage(),
          t:getFormat(), t:hasAlpha()}
end, {2, 7, 4, 2, 0.25, 4, 16, 8, true})
case("Texture:setWidth without argument", function() made(CID_TEXTURE, Texture):setWidth() end,
     fails("Invalid parameter number in Texture:setWidth"))
case("Texture:setGamma of a table", function() made(CID_TEXTURE, Texture):setGamma({}) end,
     fails("Invalid parameter type in Texture:setGamma"))
case("Texture:getFormat with an argument", function() return made(CID_TEXTURE, Texture):getFormat(1) end,
     fails("Invalid parameter number in Texture:getFormat"))
case("a video texture without capture", function()
  local t = made(CID_VIDEOTEXTURE, VideoTexture)
  t:setVideoCapture(VideoCapture())
  return {t:getVideoCapture(1, 2):isNull(), t:getClassID(), Texture(t):getClassID()}
end, {true, CID_VIDEOTEXTURE, CID_VIDEOTEXTURE})
case("VideoTexture:setVideoCapture of a number", function() made(CID_VIDEOTEXTURE, VideoTexture):setVideoCapture(42) end,
     fails("Invalid binder type in VideoTexture:setVideoCapture"))
case("VideoTexture:setVideoCapture of the camera", function()
  made(CID_VIDEOTEXTURE, VideoTexture):setVideoCapture(getCurrentScene():getObjectByName("eye"))
end, fails("Invalid binder type in VideoTexture:setVideoCapture"))
case("VideoTexture:setVideoCapture without argument", function() made(CID_VIDEOTEXTURE, VideoTexture):setVideoCapture() end,
     fails("Invalid parameter number in VideoTexture:setVideoCapture"))
case("null Texture:copyBuffer", function() Texture():copyBuffer(Texture()) end,
     fails("Null caller in Texture:copyBuffer"))
case("Texture:copyBuffer of a null texture", function() made(CID_TEXTURE, Texture):copyBuffer(Texture()) end,
     fails("Parameter is null in Texture:copyBuffer"))
case("Texture:copyBuffer of a Vector3", function() made(CID_TEXTURE, Texture):copyBuffer(Vector3()) end,
     fails("Invalid binder type in Texture:copyBuffer"))
case("Texture:copyBuffer of the camera", function()
  made(CID_TEXTURE, Texture):copyBuffer(getCurrentScene():getObjectByName("eye"))
end, fails("Invalid binder type in Texture:copyBuffer"))
case("Texture:copyBuffer of a number", function() made(CID_TEXTURE, Texture):copyBuffer(1) end,
     fails("Invalid parameter type in Texture:copyBuffer"))
case("Texture:copyBuffer without argument", function() made(CID_TEXTURE, Texture):copyBuffer() end,
     fails("Invalid parameter number in Texture:copyBuffer"))
case("VideoTexture:copyBuffer of a null texture", function() made(CID_VIDEOTEXTURE, VideoTexture):copyBuffer(Texture()) end,
     fails("Parameter is null in Texture:copyBuffer"))
case("a video texture is not copied into by rectangles", function()
  return {type(Texture.copy), type(VideoTexture.copy), type(VideoTexture.copyBuffer)}
end, {"function", "nil", "function"})
case("Texture:copy with three arguments", function()
  local t = made(CID_TEXTURE, Texture)
  t:copy(t, 0, 0)
end, fails("Invalid parameter number in Texture:copy"))
case("Texture:copy with nine arguments", function()
  local t = made(CID_TEXTURE, Texture)
  t:copy(t, 0, 0, 0, 0, 1, 1, TB_ADD, 0)
end, fails("Invalid parameter number in Texture:copy"))
case("Texture:copy of a null texture", function() made(CID_TEXTURE, Texture):copy(Texture(), 0, 0, 0, 0, 16, 16) end,
     fails("Parameter is null in Texture:copy"))
case("Texture:copy checks the numbers before the texture", function()
  made(CID_TEXTURE, Texture):copy(Texture(), 0, 0, 0, 0, 16, {})
end, fails("Invalid parameter type in Texture:copy"))
case("Texture:copy checks the mode before the texture", function()
  made(CID_TEXTURE, Texture):copy(Vector3(), 0, 0, 0, 0, 16, 16, "add")
end, fails("Invalid parameter type in Texture:copy"))
case("Texture:copy of a Vector3", function() made(CID_TEXTURE, Texture):copy(Vector3(), 0, 0, 0, 0, 1, 1) end,
     fails("Invalid binder type in Texture:copy"))
case("Texture:copy of a number", function() made(CID_TEXTURE, Texture):copy(1, 0, 0, 0, 0, 1, 1) end,
     fails("Invalid parameter type in Texture:copy"))
case("null Texture:copy", function() Texture():copy(Texture(), 0, 0, 0, 0, 1, 1) end,
     fails("Null caller in Texture:copy"))
case("Texture:copy between formats copies nothing and raises nothing", function()
  local a, b = made(CID_TEXTURE, Texture), made(CID_TEXTURE, Texture)
  a:setWidth(16) a:setHeight(16) a:setFormat(PF_A8R8G8B8)
  b:setWidth(16) b:setHeight(16) b:setFormat(PF_R8G8B8)
  return {a:load(), b:load(), select("#", a:copy(b, 0, 0, 0, 0, 16, 16)), select("#", a:copyBuffer(b)),
          select("#", a:copy(made(CID_TEXTURE, Texture), 0, 0, 0, 0, 1, 1, TB_ALPHABLEND))}
end, {0, 0, 0, 0, 0})
case("VideoCapture() is null", function() return VideoCapture():isNull() end, true)
case("null VideoCapture:open", function() return VideoCapture():open() end, fails("Null caller in VideoCapture:open"))
case("VideoCapture of a number", function() return VideoCapture(1) end,
     fails("Invalid parameter type in moxcLuaBindingVideoCapture:moxcLuaBindingVideoCapture (constructor)"))
case("VideoCapture of a Vector3", function() return VideoCapture(Vector3()) end,
     fails("Invalid binder type in moxcLuaBindingVideoCapture:moxcLuaBindingVideoCapture (constructor)"))
case("VideoCapture with two arguments", function() return VideoCapture(Object(), Object()) end,
     fails("Invalid parameter number in moxcLuaBindingVideoCapture:moxcLuaBindingVideoCapture (constructor)"))
case("a video capture never opened", function()
  local c = made(CID_VIDEOCAPTURE, VideoCapture)
  return {c:getVidCapID(), c:isPaused(), c:hasEnded(), c:play(), c:play(0), c:pause(), c:getNbFrames(), c:getRate(),
          c:getDynamicRate(), c:getTimeCode(), c:getFrameIndex(), c:getLoop(), c:getClassID(), c:dump("never.png"),
          c:startRecord("never.wmv")}
end, {-1, false, true, -1, -1, -1, -1, -1, -1, -1, -1, false, CID_VIDEOCAPTURE, false, -1})
case("VideoCapture loop flag", function()
  local c = made(CID_VIDEOCAPTURE, VideoCapture)
  c:setLoop(true)
  return c:getLoop()
end, true)
case("VideoCapture:setLoop of a number", function() made(CID_VIDEOCAPTURE, VideoCapture):setLoop(1) end,
     fails("Invalid parameter type in VideoCapture:setLoop"))
case("VideoCapture:setSenderConfig with 9 arguments", function()
  made(CID_VIDEOCAPTURE, VideoCapture):setSenderConfig("127.0.0.1", "RGB24", 320, 240, 25, 5004, 5002, 0, 1000)
end, fails("Invalid parameter number in VideoCapture:setSenderConfig"))
case("VideoCapture:setSpeedFactor of a word", function() made(CID_VIDEOCAPTURE, VideoCapture):setSpeedFactor("x") end,
     fails("Invalid parameter type in VideoCapture:setSpeedFactor. First parameter must be a number"))
case("VideoCapture:play with two arguments", function() return made(CID_VIDEOCAPTURE, VideoCapture):play(1, 2) end,
     fails("Invalid parameter number in VideoCapture:play"))
case("VideoCapture:play of a table", function() return made(CID_VIDEOCAPTURE, VideoCapture):play({}) end,
     fails("Invalid parameter type in VideoCapture:play"))
case("VideoCapture:dump of a table", function() return made(CID_VIDEOCAPTURE, VideoCapture):dump({}) end,
     fails("Invalid parameter type in VideoCapture:dump"))
case("VideoCapture:startRecord without argument", function() return made(CID_VIDEOCAPTURE, VideoCapture):startRecord() end,
     fails("Invalid parameter number in VideoCapture:startRecord"))
case("the configuration of a capture never opened", function()
  return made(CID_VIDEOCAPTURE, VideoCapture):getVideoConfig():getDriver()
end, fails("Null caller in VideoCaptureConfig:getDriver"))
case("VideoCaptureConfig() is null", function() return VideoCaptureConfig():getWidth() end,
     fails("Null caller in VideoCaptureConfig:getWidth"))
case("VideoCaptureConfig of an Object", function() return VideoCaptureConfig(Object()) end,
     fails("Invalid binder type in VideoCaptureConfig:VideoCaptureConfig (constructor)"))
case("VideoCaptureConfig of a word", function() return VideoCaptureConfig("cfg") end,
     fails("Invalid parameter type in VideoCaptureConfig:VideoCaptureConfig (constructor)"))
case("VideoCaptureConfig with two arguments", function()
  return VideoCaptureConfig(VideoCaptureConfig(), VideoCaptureConfig())
end, fails("Invalid parameter number in VideoCaptureConfig:VideoCaptureConfig (constructor)"))
-- Video recording of the main window: states before any recording, then the
-- misuse of the record methods (refused calls make no recorder).
local view = getCurrentScene():getMainView()
case("a new target is not recording", function() return view:getVideoRecordStatus() end, 2)
case("a start before any configuration fails", function()
  return {view:startVideoRecord(), view:getVideoRecordStatus()}
end, {-1, 2})
case("a missing profile is refused", function()
  return {view:setVideoRecordConfigWMV("cases.wmv", "missing.prx", 0), view:startVideoRecord()}
end, {-1, -1})
case("render textures and windows do not record", function()
  return {RenderTexture.startVideoRecord == nil, RenderTexture.setVideoRecordConfig == nil,
          RenderWindow.getVideoRecordStatus == nil, RenderTarget.getVideoRecordStatus ~= nil}
end, {true, true, true, true})
local recordMisuse = {
  {"RenderTarget():startVideoRecord()", "Null caller in RenderTarget:startVideoRecord"},
  {"RenderTarget():setVideoRecordConfig('f', 'p', 1)", "Null caller in RenderTarget:setVideoRecordConfig"},
  {"RenderTarget():getVideoRecordStatus()", "Null caller in RenderTarget:getVideoRecordStatus"},
  {"view:startVideoRecord(1)", "Invalid parameter number in RenderTarget:startVideoRecord"},
  {"view:pauseVideoRecord(1)", "Invalid parameter number in RenderTarget:pauseVideoRecord"},
  {"view:resumeVideoRecord(1)", "Invalid parameter number in RenderTarget:resumeVideoRecord"},
  {"view:stopVideoRecord(1)", "Invalid parameter number in RenderTarget:stopVideoRecord"},
  {"view:getVideoRecordStatus(1)", "Invalid parameter number in RenderTarget:getVideoRecordStatus"},
  {"view:setVideoRecordConfig()", "Invalid parameter number in RenderTarget:setVideoRecordConfig"},
  {"view:setVideoRecordConfig('f', 'wmv', 320, 240, 25)",
   "Invalid parameter number in RenderTarget:setVideoRecordConfig"},
  {"view:setVideoRecordConfig('f', 'p', 'c')", "Invalid parameter type in RenderTarget:setVideoRecordConfig"},
  {"view:setVideoRecordConfig('f', 'p', 1, 1)", "Invalid parameter type in RenderTarget:setVideoRecordConfig"},
  {"view:setVideoRecordConfig('f', 'wmv', 320, 240, 25, 0, 1, 'yes')",
   "Invalid parameter type in RenderTarget:setVideoRecordConfig"},
  {"view:setVideoRecordConfigWMV('f')", "Invalid parameter number in RenderTarget:setVideoRecordConfigWMV"},
  {"view:setVideoRecordConfigWMV({}, 1)", "Invalid parameter type in RenderTarget:setVideoRecordConfigWMV"},
  {"view:setVideoRecordConfigWMV('f', 1, 'x')", "Invalid parameter type in RenderTarget:setVideoRecordConfigWMV"},
  {"view:setVideoRecordConfigMOV('f', 320, 240, 25, 0)",
   "Invalid parameter number in RenderTarget:setVideoRecordConfigMOV"},
  {"view:setVideoRecordConfigMOV('f', 'w', 240, 25, 0, 1)",
   "Invalid parameter type in RenderTarget:setVideoRecordConfigMOV"},
  {"view:pauseVideoRecord() return view:getVideoRecordStatus()", nil},
}
for _, misuse in ipairs(recordMisuse) do
  local chunk = assert(loadstring(misuse[1]))
  setfenv(chunk, setmetatable({view = view}, {__index = _G}))
  case(misuse[1], chunk, misuse[2] and fails(misuse[2]) or 2)
end

-- Runs the cases in order; prints the failed ones, then the counts.
local passed, failed = 0, 0
for _, c in ipairs(cases) do
  local ok, result = pcall(c.run)
  local good, got
  if type(c.expected) == "table" and c.expected.error ~= nil then
    got = ok and ("no error, returned " .. show(result)) or withoutPosition(result)
    good = not ok and got == c.expected.error
  else
    got = ok and show(result) or ("error: " .. tostring(result))
    good = ok and same(c.expected, result)
  end
  if good then
    passed = passed + 1
  else
    failed = failed + 1
    print("FAILED " .. c.name .. ": got " .. got)
  end
end
print(passed .. " passed, " .. failed .. " failed")
