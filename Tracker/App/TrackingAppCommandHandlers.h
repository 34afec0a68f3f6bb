/*
 * Declares free functions that share one signature, so a single table of names and function
 * pointers can hold them beside the handlers that TrackingAppCommands.cpp keeps to itself.
 * RegisterCommands walks that table once per entry, and ExecuteCommand then leads from a command
 * name to its handler. The functions return nothing, so a caller learns of a refused argument only
 * from the log. A new handler needs both a declaration here and a table entry before a command can
 * reach it.
 */
#pragma once
// Handlers of the camera, input, output, network, keyframe, pointing-zone,
// detection and feature commands, which the application's command table registers.

#include <string>

namespace ZE {

// A forward declaration is enough because the handlers take only a pointer; commandApp turns that
// pointer into a TrackingApp.
class zecDOZApplication;

namespace trackerCommands {

// Camera, frame and input.
void setFxFy(std::string arguments, zecDOZApplication* application);
// The argument text comes by value, so a handler owns its copy and can move it into a
// zecCommandFields reader, as setPose does.
void activateSubImage(std::string arguments, zecDOZApplication* application);
void absorbDelay(std::string arguments, zecDOZApplication* application);
void pauseCapture(std::string arguments, zecDOZApplication* application);
void startCapture(std::string arguments, zecDOZApplication* application);
void setFrameRoi(std::string arguments, zecDOZApplication* application);
void setSubImageStatic(std::string arguments, zecDOZApplication* application);
// From here to setFrameSkip the command names start with a capital, such as "SetDistoParam"; the
// handlers above are registered exactly as spelled here.
void setDistoParam(std::string arguments, zecDOZApplication* application);
void setPreprocessingSize(std::string arguments, zecDOZApplication* application);
void setFrameFlip(std::string arguments, zecDOZApplication* application);
void setVideoLoop(std::string arguments, zecDOZApplication* application);
void setFrameSkip(std::string arguments, zecDOZApplication* application);

// Output and network.
void setNetworkProtocol(std::string arguments, zecDOZApplication* application);
void setMode(std::string arguments, zecDOZApplication* application);
// The case is mixed in this group: this one is registered as "SetOutputFrequencyRate", while
// setMode keeps its small letter. The table decides the spelling.
void setOutputFrequencyRate(std::string arguments, zecDOZApplication* application);
void setOutputPhase(std::string arguments, zecDOZApplication* application);
void setIPAddress(std::string arguments, zecDOZApplication* application);
void setHostPort(std::string arguments, zecDOZApplication* application);
void setIPAddressAndPort(std::string arguments, zecDOZApplication* application);
void removeIPAddress(std::string arguments, zecDOZApplication* application);
void setOutputTransMatrix(std::string arguments, zecDOZApplication* application);
void setOutputTransMatrixElement(std::string arguments, zecDOZApplication* application);
void setOutputRotMatrix(std::string arguments, zecDOZApplication* application);
void setOutputRotMatrixElement(std::string arguments, zecDOZApplication* application);

// Keyframes.
void addKeyframe(std::string arguments, zecDOZApplication* application);
// The keyframe handlers are registered with a capital first letter, here "RemoveKeyframe".
void removeKeyframe(std::string arguments, zecDOZApplication* application);
void setKeyframeActivate(std::string arguments, zecDOZApplication* application);
void setAutoInitKeyframe(std::string arguments, zecDOZApplication* application);
void keyframeFlip(std::string arguments, zecDOZApplication* application);

// Pointing detection and zones.
void setPointingDetectionKeyframe(std::string arguments, zecDOZApplication* application);
void deleteZonePointing(std::string arguments, zecDOZApplication* application);
void moveZonePointing(std::string arguments, zecDOZApplication* application);
void addZonePointingDetection(std::string arguments, zecDOZApplication* application);

// Detection, faces, interest points, correlation and move detector.
void setInterestPointsMaxNumber(std::string arguments, zecDOZApplication* application);
// Registered as "SetScaleFactorFaceAutoInit"; in this group only setInterestPointsMaxNumber keeps
// its small letter in the table.
void setScaleFactorFaceAutoInit(std::string arguments, zecDOZApplication* application);
void setFaceImageRotate(std::string arguments, zecDOZApplication* application);
void setFaceClassifierName(std::string arguments, zecDOZApplication* application);
void setInterestPointsQuality(std::string arguments, zecDOZApplication* application);
void setInterestPointsAlpha(std::string arguments, zecDOZApplication* application);
void setInterestPointsWindowSize(std::string arguments, zecDOZApplication* application);
void setInterestPointsDerivSize(std::string arguments, zecDOZApplication* application);
// A separate command from setInterestPointsMaxNumber; the two names differ by one word, so take
// care when editing their table entries.
void setInterestPointsInitMaxNumber(std::string arguments, zecDOZApplication* application);
void setInterestPointsNbOfRegion(std::string arguments, zecDOZApplication* application);
void setCorrelationMaxDisparityU(std::string arguments, zecDOZApplication* application);
void setCorrelationMaxDisparityV(std::string arguments, zecDOZApplication* application);
void setCorrelationWindowSize(std::string arguments, zecDOZApplication* application);
void setCorrelationThreshold(std::string arguments, zecDOZApplication* application);
void setUseMoveDetector(std::string arguments, zecDOZApplication* application);
void setMoveDetectorNbframeInit(std::string arguments, zecDOZApplication* application);
void setMoveDetectorAreaPercentRequired(std::string arguments, zecDOZApplication* application);
void setMoveDetectorFixedPointRadius(std::string arguments, zecDOZApplication* application);
void setMoveDetectorMinNbFixedPoint(std::string arguments, zecDOZApplication* application);
void setMoveDetectorMaxFeatures(std::string arguments, zecDOZApplication* application);

}  // namespace trackerCommands

}  // namespace ZE
