// The method tables of every bound class as scripts see them: the names a
// class table offers in the order pairs() walks them, the class a misused
// inherited method names, and the receivers each table accepts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "moxLuaTestWorld.h"
#include "zeLuaTestFormat.h"

namespace MOX {
namespace {

using ZE::test::failure;

// Adds nothing to the base fixture, which supplies the Lua state and run, the comparison of each
// chunk's result with its expected text. The three tests look at a class table from different
// sides: which names it has, which class a method names when its object is null, and which objects
// it takes as receiver. Objects made by calling a class without arguments hold nothing for most of
// these classes, and the last two tests rely on that: a "Null caller" text proves that the call
// got past the receiver check and into the method.
class LuaClassTablesTest : public test::LuaStateTest {};

// The names of a class table in the order pairs() gives them.
std::string listing(const char* className) {
    // Builds a chunk of a single line. The class name is put in as source text, so it must be the
    // name of a global table. The names are appended one by one, which keeps the order of the
    // walk, and are then joined with single spaces: listing("ComponentInterface") gives
    // "pullCommand executeAppFunc new". A sort here would hide the order, which is part of what
    // the test compares.
    return std::string("local names = {} for name in pairs(") + className +
           ") do names[#names + 1] = name end return table.concat(names, ' ')";
}

// The order of pairs() over string keys comes from the hashes of the names, the size of the table
// and the order in which keys went in. It is neither alphabetical nor the order of the method
// rows. One method added, removed or registered at another point can therefore move names that
// have nothing to do with it, and the expected text has to be taken anew for that class and for
// those that inherit from it. The comparison also needs string hashes that are the same in every
// run.
TEST_F(LuaClassTablesTest, EveryClassTableListsItsMethodsInItsOrder) {
    // A class table holds the inherited names as well as its own, since pairs() does not follow
    // metatables: Camera lists getName and setVisible beside getFOVy. A derived table need not
    // have all the names of its base, though. Scene has no forceUpdate, isInViewFrustum or
    // setResource while Module has all three, and VideoTexture has no copy, reload, startDownload
    // or getDownloadStatus while Texture has. Each listing contains new. Adjacent string literals
    // are joined by the compiler, so the space at the end of each piece is needed to keep two
    // names apart.
    run({
        {listing("Object"),
         "getClassID attachScript attachLuaScriptFromFile getModule setResource stopAnimation new getScene "
         "getScriptCount attachTo playAnimation setName isNull getAnimation getScript getName "
         "getAnimationCount"},
        {listing("Object3D"),
         "getClassID rotateAround new getAutoTrackDirection isPickable getYAxis transform "
         "attachLuaScriptFromFile setVisible setPose getAnimationCount stopAutoTracking setOrientationEuler "
         "setRenderGroup getVisible isInViewFrustum setScale getZAxis getXAxis getScriptCount getScene "
         "inverseTransformVector yaw attachTo getOrientationEuler getRenderGroup getInheritedVisible "
         "getPosition rotate getCenter getAutoTrackObject pitch setDirection setOrientation attachScript "
         "getScale transformVector roll getOrientation getPositionXYZ getModule getPose isNull "
         "getVisibilityMask lookAt stopAnimation getScript setVisibilityMask translate setPosition forceUpdate "
         "addChild getParent getName startAutoTracking getChild playAnimation setName getChildrenCount "
         "getAnimation setResource getAutoTrackOffset inverseTransform"},
        {listing("Camera"),
         "getXAxis rotateAround getScale getAspectRatio getChild setVisible roll getAnimationCount "
         "isInViewFrustum setScale setCameraModel setFOVy getCameraModel setDirection getInheritedVisible "
         "loadCameraModel getFarClip transformVector stopAutoTracking getPositionXYZ translate setFarClip "
         "lookAt setAspectRatio getName playAnimation setName getAnimation travellingMove transform getYAxis "
         "setPosition setOrientationEuler setRenderGroup getChildrenCount panMove getScene setOrientation "
         "applyCameraModel attachTo getOrientationEuler forceUpdate trackballMove getPosition rotate getCenter "
         "getAutoTrackObject pitch getClassID setPose attachScript getFOVy yaw getNearClip getOrientation new "
         "getModule getAutoTrackDirection setResource getVisibilityMask isPickable stopAnimation getScript "
         "setVisibilityMask attachLuaScriptFromFile setNearClip getVisible getZAxis getParent getPose "
         "startAutoTracking getScriptCount inverseTransformVector addChild getRenderGroup isUsingCameraModel "
         "isNull getAutoTrackOffset inverseTransform"},
        {listing("Entity"),
         "getXAxis rotateAround getScale getChild setVisible roll getAnimationCount isInViewFrustum setScale "
         "setMesh setDirection getInheritedVisible transformVector stopAutoTracking getPositionXYZ translate "
         "lookAt getMaterialCount showBoundingBox getName playAnimation setName getAnimation transform "
         "getCustomShaderParameter getYAxis setPosition setOrientationEuler setRenderGroup getChildrenCount "
         "setCustomShaderParameter replaceMaterial replaceMaterialByName getNumSubEntities getScene "
         "setSubMaterial getClassID attachTo getOrientationEuler forceUpdate setCastShadows getPosition rotate "
         "getCenter getAutoTrackObject pitch setPose hasAnimation attachScript setMaterialByName "
         "getScriptCount setMaterial getOrientation new getModule getAutoTrackDirection setResource "
         "getVisibilityMask isPickable stopAnimation getScript setVisibilityMask attachLuaScriptFromFile "
         "getMaterial getVisible getZAxis getParent getPose startAutoTracking inverseTransformVector yaw "
         "addChild getRenderGroup setOrientation isNull getAutoTrackOffset inverseTransform"},
        {listing("Light"),
         "getXAxis rotateAround getVisible getChild setVisible roll getAnimationCount isInViewFrustum setScale "
         "setAttenuation setDirection getInheritedVisible getAttenuation transformVector stopAutoTracking "
         "getPositionXYZ translate lookAt getName playAnimation setName getAnimation transform getPowerScale "
         "getYAxis setPosition setSpecular setShadowCameraSetup getCastShadows setOrientationEuler "
         "setRenderGroup setSpotRange getChildrenCount setCastShadows setPowerScale isNull getRenderGroup "
         "getScene setType getSpecular attachTo getOrientationEuler forceUpdate getSpotRange getPosition "
         "rotate getCenter getAutoTrackObject pitch setDiffuse disable attachScript enable getScale getClassID "
         "getOrientation new getModule getAutoTrackDirection setResource getVisibilityMask isPickable "
         "stopAnimation getScript setVisibilityMask attachLuaScriptFromFile setPose getZAxis getScriptCount "
         "getParent getPose startAutoTracking inverseTransformVector yaw addChild getType setOrientation "
         "getDiffuse getAutoTrackOffset inverseTransform"},
        {listing("Material"),
         "setSceneBlending setAmbient setTransparencyCastsShadows setDepthCheckEnabled setTextureVScroll "
         "setObjectWorldMatrixFProgramParameter setEmissive getAnimationCount setSeparateSceneBlending "
         "getTextureVScroll setShadowCasterMaterial setTexture getAlpha getAmbient setFragmentProgram "
         "setObjectWorldMatrixVProgramParameter getShadowCasterMaterial addTechnique setAlpha "
         "setTextureCoordSet isNull setTextureScale setTextureUScale setCameraViewMatrixFProgramParameter "
         "setDepthWriteEnabled getScriptCount getShininess playAnimation setName setShininess getAnimation "
         "setHardwareCullingMode addPass setTextureVScale getClassID isTransparent "
         "setFragmentProgramFloatParameter attachLuaScriptFromFile setTextureAlphaOperation setSpecular "
         "setObjectWorldPositionFProgramParameter getReceiveShadows setObjectWorldPositionVProgramParameter "
         "setCameraProjMatrixFProgramParameter setCameraProjMatrixVProgramParameter setReceiveShadows "
         "setCameraViewMatrixVProgramParameter setTextureScrollAnimation "
         "setCameraViewProjMatrixFProgramParameter setCameraViewProjMatrixVProgramParameter getScene "
         "setVertexProgram getFragmentProgramIntParameter getTechniqueCount setFragmentProgramIntParameter "
         "getVertexProgramIntParameter setVertexProgramIntParameter getFragmentProgramFloatParameter "
         "getTextureVScale getTextureCoordSet setColourWriteEnabled setTextureFiltering setDepthBias "
         "setLightingEnabled attachScript setSoftwareCullingMode setVertexProgramFloatParameter "
         "setDepthFunction setTextureUScroll setDiffuse getModule setShadowReceiverMaterial setResource "
         "getShadowReceiverMaterial setTextureRotate stopAnimation new setTextureRotateAnimation getScript "
         "attachTo removePass getEmissive getTextureRotate getTransparencyCastsShadows getSpecular "
         "getPassCount getVertexProgramFloatParameter getTextureUScale getTextureUScroll setTextureScroll "
         "getDiffuse removeTechnique getName"},
        {listing("Module"),
         "getClassID rotateAround attachObject getRenderGroup isPickable getYAxis deleteObject getChild "
         "setVisible setPose getObjectListByType new setOrientationEuler setRenderGroup createObject "
         "getChildrenCount setScale addChild getAutoTrackDirection getZAxis getScene stopAutoTracking "
         "setPosition attachTo getOrientationEuler forceUpdate getInheritedVisible getPosition rotate "
         "getCenter getAutoTrackObject pitch getXAxis inverseTransformVector attachScript getScriptCount "
         "transformVector transform getOrientation getPositionXYZ getModule setDirection isNull getScale "
         "lookAt yaw getScript roll getPose setOrientation getVisible translate getParent getName "
         "startAutoTracking attachLuaScriptFromFile deleteObjectList setName setResource getObjectByName "
         "isInViewFrustum getAutoTrackOffset inverseTransform"},
        {listing("Scene"),
         "getXAxis deleteObject getVisible getChild setVisible roll attachObject setScale "
         "setShadowTextureSettings setDirection setShadowTechnique setAmbientLight transformVector "
         "stopAutoTracking getPositionXYZ setShadowColour translate lookAt getShadowFarDistance "
         "detachRenderTarget setShadowTextureSelfShadow getName setName getObjectByName pause createObject "
         "transform getCurrentCamera getYAxis setRenderTarget attachLuaScriptFromFile getEventManager "
         "getDeltaTime getScale getTimeManager setOrientationEuler setRenderGroup getTimeline getChildrenCount "
         "getShadowColour setShadowFarDistance setShadowCasterRenderBackFaces setShadowTextureCasterMaterial "
         "getScene getMainView getMainViewport attachTo getOrientationEuler getRenderGroup isPaused "
         "getPosition rotate getZAxis getAutoTrackObject pitch isPlaying stop attachScript play getClassID "
         "rotateAround getOrientation new getModule isPickable setOrientation setPosition setPose getTime "
         "getScript inverseTransformVector setCurrentCamera getAutoTrackDirection getObjectListByType "
         "getCenter getParent getPose startAutoTracking isNull deleteObjectList addChild getScriptCount yaw "
         "attachRenderTarget getAutoTrackOffset inverseTransform"},
        {listing("Script"),
         "getPriority getClassID getLocalParameter getOutputParameterCount attachLuaScriptFromFile "
         "getAnimationCount trigger getScene attachTo setFrameRate stop getInputParameterCount getOwner enable "
         "getModule setOutputParameter isNull resume getInputParameter stopAnimation getScript pause "
         "getLocalParameterCount attachScript setLocalParameter setPriority getName getScriptCount setResource "
         "getFrameRate playAnimation setName new getAnimation setInputParameter getOutputParameter setOwner"},
        {listing("Timeline"),
         "getClassID attachScript triggerScript attachLuaScriptFromFile getModule setResource scheduleScript "
         "stopAnimation new delayScript getDeltaTime getScene getScriptCount getTime attachTo playAnimation setName "
         "isNull getAnimation getScript getName getAnimationCount"},
        {listing("Timer"),
         "isPaused getClassID attachScript attachLuaScriptFromFile getModule setResource getTimeMs stopAnimation new "
         "isStopped getTime getName restart stop getScene getScriptCount start attachTo playAnimation setName isNull "
         "getAnimation getScript pause getAnimationCount"},
        {listing("Particles"),
         "getXAxis rotateAround getVisible getChild setVisible roll isInViewFrustum setScale setDirection "
         "getInheritedVisible transformVector stopAutoTracking getPositionXYZ translate lookAt getName setName "
         "isPlaying pause transform setParticlesName getYAxis attachLuaScriptFromFile setOrientationEuler "
         "setRenderGroup getChildrenCount getScene attachTo getOrientationEuler getRenderGroup getPosition "
         "rotate getCenter getAutoTrackObject pitch getParticlesName getClassID attachScript resume isPickable "
         "stop getOrientation setPose getModule setResource setOrientation getVisibilityMask "
         "getAutoTrackDirection inverseTransformVector new setVisibilityMask setPosition getZAxis forceUpdate "
         "getScriptCount getParent getPose startAutoTracking yaw getScale addChild isNull start getScript "
         "getAutoTrackOffset inverseTransform"},
        {listing("ParticlesFX"),
         "getXAxis rotateAround getVisible getChild setVisible roll setAffectorParameter isInViewFrustum "
         "setScale setDirection getInheritedVisible setNonVisibleUpdateTimeout fastForward transformVector "
         "stopAutoTracking getPositionXYZ getSystemRendererParameter translate lookAt setEmitterParameter "
         "getName setName setPosition isPlaying setSystemRendererParameter pause getEmitterParameter "
         "getParameter transform setParameter isNull setParticlesName setKeepParticlesInLocalSpace getYAxis "
         "getSortingEnabled attachLuaScriptFromFile setSortingEnabled getCullIndividually setCullIndividually "
         "setPose setOrientationEuler setRenderGroup getParticlesName getChildrenCount "
         "getNonVisibleUpdateTimeout getIterationInterval setIterationInterval setSpeedFactor getScene "
         "getSpeedFactor stop attachTo getOrientationEuler getRenderGroup getZAxis getPosition rotate "
         "getCenter getAutoTrackObject pitch setDefaultDimensions getClassID attachScript resume isPickable "
         "setParticleQuota getOrientation getDefaultWidth getModule setResource setOrientation "
         "getVisibilityMask getAutoTrackDirection inverseTransformVector new setVisibilityMask "
         "getAffectorParameter getParticleQuota forceUpdate getScriptCount getParent getPose startAutoTracking "
         "yaw getScale addChild getKeepParticlesInLocalSpace start getScript getAutoTrackOffset "
         "inverseTransform"},
        {listing("Text2D"),
         "getClassID setColour getSpaceWidth setColourTop setColourBottom attachLuaScriptFromFile getColourTop "
         "getColourBottom getAnimationCount getFontName getScene setAlignment getColour attachTo getLeft "
         "setMetricsMode getMetricsMode setVisibilityMask getAlignment attachScript getVisible setText "
         "setVisible setTop getTop getText setHeight isNull getVisibilityMask setFontName stopAnimation "
         "getScript setSpaceWidth setLeft getCharHeight setWidth getHeight getWidth getScriptCount setResource "
         "getModule playAnimation setName setDimensions getAnimation new setCharHeight getName"},
        {listing("Overlay"),
         "getClassID scroll getVisible attachLuaScriptFromFile setVisible getAnimationCount isInitialised "
         "getScroll setScale getScaleY getScene attachTo getScaleX setScroll rotate attachScript "
         "getScrollPixel setRotate getZOrder getModule isNull getVisibilityMask stopAnimation getScript "
         "setVisibilityMask setScrollPixel getRotate getName scrollPixel playAnimation setName setResource "
         "getAnimation new getScriptCount setZOrder"},
        {listing("Viewport"),
         "getClassID getCurrentZOrder setScheme getLeft setRenderTarget attachLuaScriptFromFile "
         "getAnimationCount getScreenPosition get3DPosition getMaterialCompositor getActualHeight "
         "activateCompositor getScene getEnabled getTop attachTo getActualTop getCurrentScheme "
         "getBackgroundMaterial getBackgroundVideoRect removeCompositor disactivate new addCompositor "
         "removeAllCompositors setActualBackgroundVideoRect attachScript enable getActualWidth getCamera "
         "getActualLeft getHeight getModule setBackgroundTexture isNull getVisibilityMask getWidth "
         "stopAnimation getScript setVisibilityMask pick setCamera setBackgroundVideoRect setZOrder "
         "setResource getScriptCount getActualBackgroundVideoRect deactivateCompositor playAnimation setName "
         "setDimensions getAnimation getName setBackgroundColor getRenderTarget"},
        {listing("RenderTarget"),
         "getClassID getViewport update getMetrics attachLuaScriptFromFile pickViewport getAnimationCount "
         "resumeVideoRecord setSwapBuffers setAutoUpdate getScene attachTo pauseVideoRecord getViewportCount "
         "startVideoRecord getStatistics addViewport getSwapBuffers getModule isNull stopAnimation new "
         "setBufferCount getVideoRecordStatus swapBuffers setVideoRecordConfigMOV setVideoRecordConfigWMV "
         "setVideoRecordConfig getScriptCount stopVideoRecord getScript playAnimation setName attachScript "
         "getAnimation setResource dump getName"},
        {listing("RenderTexture"),
         "getClassID attachScript getSwapBuffers getViewport update getMetrics attachLuaScriptFromFile "
         "getModule getTexture setResource getStatistics dump stopAnimation new setSwapBuffers getName "
         "swapBuffers pickViewport setAutoUpdate getScene getScriptCount addViewport attachTo playAnimation "
         "setName isNull getAnimation getScript getViewportCount getAnimationCount"},
        {listing("RenderWindow"),
         "getClassID attachScript getSwapBuffers getViewport update getMetrics attachLuaScriptFromFile "
         "getModule getAnimationCount getLocalCursorCoordinates getStatistics stopAnimation new setSwapBuffers "
         "pickViewport swapBuffers dump setAutoUpdate getScene getScriptCount getName attachTo playAnimation "
         "setName addViewport getAnimation isNull getViewportCount getScript"},
        {listing("Animation"),
         "setLoop getSpeed setWeight getDuration isNull hasEnded play new setTimePosition isPaused getLength "
         "getStep getLoop setDuration getName setLength getTimePosition resume stop getWeight isPlaying "
         "setSpeed pause setStep"},
        {listing("EventManager"),
         "listenEvent isRegisteredEvent getEvent monitorEvent fireEvent stopMonitoringEvent getEventID "
         "registerEvent new"},
        {listing("TimeManager"),
         "getFrameNumber getRealDeltaTime getRealTime getDeltaTime setMasterVideo isNull getRealTimeCode "
         "getTimeCode getTime new"},
        {listing("ComponentInterface"), "pullCommand executeAppFunc new"},
        {listing("WebInterface"),
         "releaseGenericHTTPRequest startUploadFileAsMultipartFormData sendErrorStatus startGenericHTTPRequest "
         "pullWebCommand isGenericHTTPRequestFinished getGenericHTTPRequestStatus isPostDataFinished "
         "getPostDataStatus execJScript releasePostData startGenericHTTPRequestWithBinaryFileDump startPostData "
         "new"},
        {listing("Texture"),
         "getClassID setNumMipmaps setGamma attachLuaScriptFromFile copy getAnimationCount getUsage getScene "
         "getNumMipmaps reload attachTo load setFormat attachScript setHeight getDownloadStatus startDownload "
         "getModule getHeight isNull "
         "setUsage getFormat getWidth getScript hasAlpha getName getFSAA setResource getDepth setWidth "
         "getScriptCount getGamma setDepth playAnimation setName stopAnimation getAnimation new setFSAA "
         "copyBuffer"},
        {listing("VideoTexture"),
         "getClassID setNumMipmaps setGamma getVideoCapture attachLuaScriptFromFile setVideoCapture "
         "getAnimationCount getUsage getScene getNumMipmaps attachTo load setFormat attachScript setHeight "
         "getModule getHeight isNull setUsage getFormat getWidth getScript hasAlpha getName getFSAA "
         "setResource getDepth setWidth getScriptCount getGamma setDepth playAnimation setName stopAnimation "
         "getAnimation new setFSAA copyBuffer"},
        {listing("VideoCapture"),
         "setLoop getClassID close setUpdateMode hasEnded attachLuaScriptFromFile getFrameIndex "
         "getAnimationCount play startRecord setSenderConfig stopSender getLoop getScene attachTo isPaused "
         "startSender getDynamicRate getVideoConfig getModule isNull stopRecord attachScript stopAnimation "
         "getScript getNbFrames setSpeedFactor dump dumpDebugData getRate getName open setResource new "
         "playAnimation setName getVidCapID getAnimation getTimeCode pause getScriptCount"},
        {listing("VideoCaptureConfig"),
         "getPriority getPort getInterlaced getFileName getLeft getDeviceSubIndex getIDChannel getFilter "
         "getComputeTime getBottom getSteadyStateMargin getCPU getSerialNumber getIPAddress getRemotePort "
         "getDeprecated getInverted getGenlock getDynamicRate getDisplayName getInput getDelay getDeinterlace "
         "getShader getSaveMode getFriendlyName getSingle getWidth getPause getNbFrameBuffers getRight "
         "getDropRate getCPUAffinityMask getDriver getPixelFormat getName getResynchroPeriod getTop "
         "getSyncAll new getType getMaxPayloadSize getRate getHeight getNbFrames"},
        {listing("InputManager"),
         "deactivate activate getDeviceCount getDevice update new"},
        {listing("InputDevice"),
         "getEventsNumber getControl update getEvent isNull getControlsNumber getName getId new"},
        {listing("InputControl"),
         "getEventsCount getOwner getEvent getId isNull getType getValue getName new"},
        {listing("Keyboard"),
         "getEventsNumber wasKeyPressed getControl update convertKeyCodeToVirtualKey wasKeyReleased "
         "getControlsNumber getEvent isNull isKeyDown getName getId new"},
        {listing("Mouse"),
         "getEventsNumber getEvent update isNull getXDisplacement new getControl getYDisplacement getId "
         "isButtonDown setDblClickThreshold wasButtonDblClicked getName getWheelDelta wasButtonPressed "
         "getCursorPosition getControlsNumber wasButtonReleased"},
        {listing("Joystick"),
         "getXAxis getEventsNumber getEvent getRYAxis getYAxis isNull new getControl getRZAxis getName "
         "isButtonDown wasButtonReleased update getControlsNumber wasButtonPressed getId getZAxis getRXAxis"},
        {listing("TouchScreen"),
         "getEventsNumber getControl update getTouches unacquire getName getEvent isNull getControlsNumber "
         "acquire getId new"},
        {listing("Accelerometer"),
         "getEventsNumber getId getControl getControlsNumber update getEvent unacquire getName "
         "getSensorAccelerationX isNull getSensorAccelerationY acquire getSensorAccelerationZ new"},
        {listing("Compass"),
         "getHeading getAccuracy getEventsNumber getOrientationZ getControl getOrientationY update "
         "getOrientationX unacquire getName getEvent isNull getControlsNumber acquire getId new"},
        {listing("Gps"),
         "getVerticalAccuracy getSpeed getEventsNumber getLongitude getEvent update isNull getLatitude new "
         "getHorizontalAccuracy getControl getId getTimestamp getCourse getAltitude unacquire acquire getName "
         "getControlsNumber"},
        {listing("Vector3"),
         "setZ normalize getX setY squaredDistance distance setX squaredMagnitude getRadianAngle dotProduct "
         "magnitude getY getZ set get new"},
        {listing("Quaternion"),
         "setZ getW getX setY get setW setX normalize getConjugate getReciprocal squaredNorm getY getZ norm "
         "set new"},
    });
}

// The class in the text is that of the body that runs, not that of the object. It shows where a
// method comes from: RenderTexture takes getMetrics from RenderTarget, while RenderWindow has its
// own and names itself. Moving a body to another class changes a text that scripts can see.
TEST_F(LuaClassTablesTest, InheritedMethodsNameTheClassThatDeclaresThem) {
    // A null object is reported before the arguments are counted: Camera():getFOVy(1) has one
    // argument too many and still gives "Null caller". Vector3():get(1) does reach the count,
    // because a vector holds its own value and is never null. The name in the text need not be the
    // one the script used: setTextureScrollAnimation reports setScrollAnimation, and
    // setParticlesName reports zecLuaBindingParticles. For the operators Lua asks the left operand
    // first, so Vector3() - Quaternion() ends in Vector3:sub. An operand that is a binding of the
    // wrong class gives another text than a plain number.
    run({
        {"return Camera():getName()", failure("Null caller in Object:getName")},
        {"return Camera():setVisible(true)", failure("Null caller in Object3D:setVisible")},
        {"return Camera():attachTo(Module())", failure("Null caller in Object3D:attachTo")},
        {"return Camera():getFOVy(1)", failure("Null caller in Camera:getFOVy")},
        {"return Module():getVisible()", failure("Null caller in Object3D:getVisible")},
        {"return Module():attachTo(Module())", failure("Null caller in Object3D:attachTo")},
        {"return Scene():createObject(1)", failure("Null caller in Module:createObject")},
        {"return Scene():getAutoTrackOffset(Vector3())", failure("Null caller in Object3D:getAutoTrackOffset")},
        {"return Scene():play()", failure("Null caller in Scene:play")},
        {"return Script():getName(1)", failure("Null caller in Object:getName")},
        {"return Timeline():setResource('a')", failure("Null caller in Object:setResource")},
        {"return Timeline():getModule()", failure("Null caller in Object:getModule")},
        {"return ParticlesFX():start()", failure("Null caller in Particles:start")},
        {"return ParticlesFX():setParticlesName('a')", failure("Null caller in zecLuaBindingParticles:setParticlesName")},
        {"return ParticlesFX():translate(1, 2, 3)", failure("Null caller in Object3D:translate")},
        {"return Text2D():getScene()", failure("Null caller in Object:getScene")},
        {"return Overlay():setResource('a', 'b')", failure("Null caller in Overlay:setResource")},
        {"return Viewport():getScene()", failure("Null caller in Object:getScene")},
        {"return RenderTexture():dump('a.png')", failure("Null caller in RenderTarget:dump")},
        {"return RenderTexture():getMetrics()", failure("Null caller in RenderTarget:getMetrics")},
        {"return RenderWindow():getMetrics()", failure("Null caller in RenderWindow:getMetrics")},
        {"return RenderWindow():getStatistics()", failure("Null caller in RenderTarget:getStatistics")},
        {"return VideoTexture():getWidth()", failure("Null caller in Texture:getWidth")},
        {"return VideoTexture():load()", failure("Null caller in Texture:load")},
        {"return VideoTexture():setName('a')", failure("Null caller in Object:setName")},
        {"return VideoTexture():getVideoCapture()", failure("Null caller in VideoTexture:getVideoCapture")},
        {"return VideoCapture():getScene()", failure("Null caller in Object:getScene")},
        {"return Entity():getVisible()", failure("Null caller in Object3D:getVisible")},
        {"return Entity():getAnimationCount()", failure("Null caller in Entity:getAnimationCount")},
        {"return Entity():getName()", failure("Null caller in Object:getName")},
        {"return Light():attachTo(Module())", failure("Null caller in Object3D:attachTo")},
        {"return Light():getDiffuse()", failure("Null caller in Light:getDiffuse")},
        {"return Material():getScene()", failure("Null caller in Object:getScene")},
        {"return Material():getAnimationCount()", failure("Null caller in Object:getAnimationCount")},
        {"return Material():setTextureScrollAnimation()", failure("Null caller in Material:setScrollAnimation")},
        {"return Vector3() - Quaternion()", failure("Invalid binding type in Vector3:sub")},
        {"return Quaternion() + 1", failure("Invalid parameter type in Quaternion:add")},
        {"return Vector3():get(1)", failure("Invalid parameter number in Vector3:get")},
    });
}

// The receiver is checked before the method body runs, and the text names the table from which the
// function was taken. Camera.getName therefore expects a Camera although Object declares getName,
// and the same inherited method reached through two tables accepts different objects. Calls with a
// colon on a proper object do not meet this check's refusal; it takes a function fetched from a
// table and called with something else.
TEST_F(LuaClassTablesTest, AReceiverOfAnotherClassIsRefusedWithTheTableClass) {
    // Inheritance is accepted in one direction. Particles.start takes a ParticlesFX and gets as
    // far as "Null caller", and so do Texture.getWidth with a VideoTexture and InputDevice.getName
    // with a Keyboard. The reverse is refused, as is an object of a sibling class. Lua knows a
    // binding only as userdata, so the text cannot tell its class. A class table such as Timer is
    // no object and is reported as a table. In t:m() the receiver is t itself, so Lua words the
    // error as a bad self and uses the name m from the call, not getFOVy.
    run({
        {"return Camera.getName(Object3D())", failure("bad argument #1 to 'getName' (Camera expected, got userdata)")},
        {"return Camera.getFOVy(1)", failure("bad argument #1 to 'getFOVy' (Camera expected, got number)")},
        {"return Module.getName()", failure("bad argument #1 to 'getName' (Module expected, got no value)")},
        {"return Scene.createObject(Module())",
         failure("bad argument #1 to 'createObject' (Scene expected, got userdata)")},
        {"return RenderWindow.getMetrics(RenderTarget())",
         failure("bad argument #1 to 'getMetrics' (RenderWindow expected, got userdata)")},
        {"return RenderTexture.dump(Viewport())",
         failure("bad argument #1 to 'dump' (RenderTexture expected, got userdata)")},
        {"return Timeline.getName(Timer)", failure("bad argument #1 to 'getName' (Timeline expected, got table)")},
        {"return Particles.start(ParticlesFX())", failure("Null caller in Particles:start")},
        {"return ParticlesFX.start(Particles())",
         failure("bad argument #1 to 'start' (ParticlesFX expected, got userdata)")},
        {"return Text2D.getText(Overlay())", failure("bad argument #1 to 'getText' (Text2D expected, got userdata)")},
        {"return Overlay.getName(Object())", failure("bad argument #1 to 'getName' (Overlay expected, got userdata)")},
        {"return Vector3.getX(Quaternion())", failure("bad argument #1 to 'getX' (Vector3 expected, got userdata)")},
        {"local t = {m = Camera.getFOVy} return t:m()",
         failure("calling 'm' on bad self (Camera expected, got table)")},
        {"return Entity.getName(Object3D())", failure("bad argument #1 to 'getName' (Entity expected, got userdata)")},
        {"return Light.getType(Entity())", failure("bad argument #1 to 'getType' (Light expected, got userdata)")},
        {"return Material.getName(Object())",
         failure("bad argument #1 to 'getName' (Material expected, got userdata)")},
        {"return Quaternion.norm(Vector3())", failure("bad argument #1 to 'norm' (Quaternion expected, got userdata)")},
        {"return Texture.getWidth(VideoTexture())", failure("Null caller in Texture:getWidth")},
        {"return VideoTexture.getWidth(Texture())",
         failure("bad argument #1 to 'getWidth' (VideoTexture expected, got userdata)")},
        {"return Keyboard.isKeyDown(Mouse(), 1)",
         failure("bad argument #1 to 'isKeyDown' (Keyboard expected, got userdata)")},
        {"return Mouse.getName(InputDevice())", failure("bad argument #1 to 'getName' (Mouse expected, got userdata)")},
        {"return InputDevice.getName(Keyboard())", failure("Null caller in InputDevice:getName")},
        {"return Joystick.getXAxis(getInputManager())",
         failure("bad argument #1 to 'getXAxis' (Joystick expected, got userdata)")},
        {"return InputControl.getName(InputDevice())",
         failure("bad argument #1 to 'getName' (InputControl expected, got userdata)")},
        {"return Gps.getLatitude(Compass())",
         failure("bad argument #1 to 'getLatitude' (Gps expected, got userdata)")},
        {"return VideoCaptureConfig.getWidth(VideoCapture())",
         failure("bad argument #1 to 'getWidth' (VideoCaptureConfig expected, got userdata)")},
    });
}

}  // namespace
}  // namespace MOX
