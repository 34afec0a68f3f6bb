#pragma once
// Handlers of the camera, input, output and network commands, which the
// application's command table registers.

#include <string>

namespace ZE {

class zecDOZApplication;

namespace trackerCommands {

// Camera, frame and input.
void setFxFy(std::string arguments, zecDOZApplication* application);
void activateSubImage(std::string arguments, zecDOZApplication* application);
void absorbDelay(std::string arguments, zecDOZApplication* application);
void pauseCapture(std::string arguments, zecDOZApplication* application);
void startCapture(std::string arguments, zecDOZApplication* application);
void setFrameRoi(std::string arguments, zecDOZApplication* application);
void setSubImageStatic(std::string arguments, zecDOZApplication* application);
void setDistoParam(std::string arguments, zecDOZApplication* application);
void setPreprocessingSize(std::string arguments, zecDOZApplication* application);
void setFrameFlip(std::string arguments, zecDOZApplication* application);
void setVideoLoop(std::string arguments, zecDOZApplication* application);
void setFrameSkip(std::string arguments, zecDOZApplication* application);

// Output and network.
void setNetworkProtocol(std::string arguments, zecDOZApplication* application);
void setMode(std::string arguments, zecDOZApplication* application);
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

}  // namespace trackerCommands

}  // namespace ZE
