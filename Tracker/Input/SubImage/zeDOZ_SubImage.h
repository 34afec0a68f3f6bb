#pragma once
// Where the processing window lies in each full-resolution frame in sub-image
// mode: fixed at a corner, following the tracked target, or scanning the frame
// cell by cell (then half a cell off) while no target is tracked.

namespace ZE {

enum zeSubImageScanningMode { ZE_SUBIMAGE_FULL_FIXED = 0, ZE_SUBIMAGE_INIT_FIXED = 1, ZE_SUBIMAGE_FULL_SCAN = 2 };

// What the sub-image context takes from the configuration (SUBIMAGE and
// PREPROCESSING keys, the capture's VIDEO_CAPTURE_INVERTED).
struct zesSubImageSettings {
    bool useSubImageMode = false;
    int scanningMode = ZE_SUBIMAGE_FULL_FIXED;
    int processingWidth = 320;
    int processingHeight = 240;
    int maxConvergenceIter = 0;
    int captureInverted = 0;  // 0 none, 1 upside down, 2 left to right, 3 both
    int upperLeftCornerU = 0;
    int upperLeftCornerV = 0;
    bool scanCenter = false;
    int scanColumnRange[2] = {-1, -1};  // first, last; -1 from the first / up to the last cell
    int scanLineRange[2] = {-1, -1};
    bool subCellScanAvailable = false;
};

class zeDOZ_SubImage {
public:
    zeDOZ_SubImage() = default;

    // Throws zecException for a flip setting outside 0 to 3.
    void Update(const zesSubImageSettings& settings);
    void SetStatic(int u, int v);
    void SetOffsetU(int a) { m_offsetU = m_invertH ? -a : a; }
    void SetOffsetV(int a) { m_offsetV = m_invertV ? -a : a; }
    // Shifts the window (a detection re-centring it); the window then stays until
    // a target is tracked or ClearRecentred.
    void Move(int du, int dv);
    // Places the window for the coming frame; the box is the tracked target's, in
    // window coordinates.
    void NextWindow(bool trackingOn, bool targetTracked, int maxShiftU, int maxShiftV, int boxMinU, int boxMinV,
                    int boxMaxU, int boxMaxV);
    void KeepInside();
    void ClearRecentred() { m_recentred = false; }
    bool IsRecentred() const { return m_recentred; }
    void SetImageSize(int width, int height) {
        m_imageWidth = width;
        m_imageHeight = height;
    }

    bool m_active = false;
    int m_mode = ZE_SUBIMAGE_FULL_FIXED;
    int m_windowHeight = 0, m_windowWidth = 0;
    bool m_invertV = false, m_invertH = false;
    int m_maxConvergenceIter = 0;
    int m_cornerU = 0, m_cornerV = 0;
    bool m_scanCenter = false;
    int m_firstColumn = -1, m_lastColumn = -1, m_firstLine = -1, m_lastLine = -1;
    bool m_debug = false;
    bool m_subCellScan = false;
    int m_iAbsoluteMinU = 0, m_iAbsoluteMinV = 0;
    int m_iAbsoluteMaxU = 0, m_iAbsoluteMaxV = 0;
    double m_offsetU = 0.0, m_offsetV = 0.0;
    int m_imageWidth = 0, m_imageHeight = 0;
    bool m_scanReady = false;
    bool m_scanning = false;
    int m_columns = 0, m_lines = 0;
    int m_startColumn = 0, m_startLine = 0;
    int m_column = 0, m_line = 0;
    int m_shiftU = 0, m_shiftV = 0;
    int m_cellsBeforeCenter = 0;
    bool m_subCellPhase = false;
    int m_convergenceCount = 0;
    bool m_recentred = false;

private:
    void prepareScan();
    void placeAt(int left, int top);
    void placeCorner();
    void closeWindow();
    void scanStep();
    void debug(const char* format, ...) const;
};

}  // namespace ZE
