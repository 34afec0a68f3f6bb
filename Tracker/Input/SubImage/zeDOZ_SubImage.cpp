/*
 * Chooses, once per frame, which rectangle of the full image is processed. NextWindow decides
 * between the fixed corner, a shift towards the tracked box, leaving the window alone, and one
 * step of the scan. The upper left corner is what gets computed; KeepInside then limits it to the
 * image and closeWindow derives the other corner, in that order. Update and SetImageSize must come
 * before the first NextWindow, because the scan grid is worked out there from the window and image
 * sizes and then kept. The offsets given through SetOffsetU and SetOffsetV steer the scan from one
 * frame to the next.
 */
#include "Tracker/Input/SubImage/zeDOZ_SubImage.h"

#include <cstdarg>
#include <cstdlib>
#include <string>

#include "Coeur/Base/zeLogSink.h"
#include "Tracker/DOZ/Common/zeException.h"

namespace ZE {

void zeDOZ_SubImage::Update(const zesSubImageSettings& settings) {
    m_active = settings.useSubImageMode;
    m_mode = settings.scanningMode;
    m_windowWidth = settings.processingWidth;
    m_windowHeight = settings.processingHeight;
    m_maxConvergenceIter = settings.maxConvergenceIter;
    // Only the directions are kept: 1 reverses v, 2 reverses u, 3 both. Shifts measured in the
    // flipped picture change sign with them before they are applied to the unflipped frame.
    switch (settings.captureInverted) {
        case 0: m_invertV = false, m_invertH = false; break;
        case 1: m_invertV = true, m_invertH = false; break;
        case 2: m_invertV = false, m_invertH = true; break;
        case 3: m_invertV = true, m_invertH = true; break;
        default:
            throw zecException(
                "INTERNAL ERROR : on sub-image context update : value of the parameter 'inverted' is unsupported");
    }
    m_cornerU = settings.upperLeftCornerU;
    m_cornerV = settings.upperLeftCornerV;
    m_scanCenter = settings.scanCenter;
    m_firstColumn = settings.scanColumnRange[0];
    m_lastColumn = settings.scanColumnRange[1];
    m_firstLine = settings.scanLineRange[0];
    m_lastLine = settings.scanLineRange[1];
    m_debug = false;
    m_subCellScan = settings.subCellScanAvailable;
}

void zeDOZ_SubImage::SetStatic(int u, int v) {
    m_mode = ZE_SUBIMAGE_FULL_FIXED;
    m_cornerU = u;
    m_cornerV = v;
}

void zeDOZ_SubImage::debug(const char* format, ...) const {
    // Checked before any formatting, so a call costs next to nothing while m_debug is off.
    if (!m_debug || !isLogEnabled(ZE_LOG_INFO)) return;
    va_list args;
    va_start(args, format);
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ZE_LOG_INFO("%s", text);
}

void zeDOZ_SubImage::closeWindow() {
    // The maximum is exclusive: maximum minus minimum is exactly the window size, which the grey
    // conversion compares with its output size.
    m_iAbsoluteMaxU = m_iAbsoluteMinU + m_windowWidth;
    m_iAbsoluteMaxV = m_iAbsoluteMinV + m_windowHeight;
}

void zeDOZ_SubImage::placeAt(int left, int top) {
    m_iAbsoluteMinU = left;
    m_iAbsoluteMinV = top;
    KeepInside();
    closeWindow();
}

void zeDOZ_SubImage::placeCorner() { placeAt(m_cornerU, m_cornerV); }

void zeDOZ_SubImage::Move(int du, int dv) {
    m_iAbsoluteMinU += m_invertH ? -du : du;
    m_iAbsoluteMinV += m_invertV ? -dv : dv;
    KeepInside();
    closeWindow();
    // From now on NextWindow leaves the window here while no target is tracked, unless the mode is
    // fully fixed or tracking is off; both of those return to the corner first.
    m_recentred = true;
}

void zeDOZ_SubImage::KeepInside() {
    if (m_iAbsoluteMinU < 0) {
        debug("WARNING m_iAbsoluteMinU < 0 \n");
        m_iAbsoluteMinU = 0;
    }
    if (m_iAbsoluteMinV < 0) {
        debug("WARNING m_iAbsoluteMinV < 0\n");
        m_iAbsoluteMinV = 0;
    }
    // A window that sticks out is put one pixel short of the edge: in a 640 wide image a 320 wide
    // window at 330 goes to 319, whereas one at 320 just fits and stays. When window and image are
    // equally wide this gives -1, which the last check turns into 0.
    if (m_iAbsoluteMinU + m_windowWidth > m_imageWidth) {
        debug("WARNING m_iAbsoluteMaxU > imageSize\n");
        m_iAbsoluteMinU = m_imageWidth - m_windowWidth - 1;
    }
    if (m_iAbsoluteMinV + m_windowHeight > m_imageHeight) {
        debug("WARNING m_iAbsoluteMaxV > imageSize\n");
        m_iAbsoluteMinV = m_imageHeight - m_windowHeight - 1;
    }
    // A frame smaller than the window: the window stays at the frame's corner
    // and does not fit; the grey conversion refuses it.
    if (m_iAbsoluteMinU < 0) m_iAbsoluteMinU = 0;
    if (m_iAbsoluteMinV < 0) m_iAbsoluteMinV = 0;
}

void zeDOZ_SubImage::prepareScan() {
    m_startColumn = m_firstColumn == -1 ? 0 : m_firstColumn;
    m_startLine = m_firstLine == -1 ? 0 : m_firstLine;
    // The counts are exclusive end indexes. Without a configured last cell only whole cells count:
    // 1300 pixels with a 320 wide window give 4 columns. A window size of 0 gives no cells instead
    // of a division by zero.
    m_columns = m_lastColumn == -1 ? (m_windowWidth > 0 ? m_imageWidth / m_windowWidth : 0) : m_lastColumn + 1;
    m_lines = m_lastLine == -1 ? (m_windowHeight > 0 ? m_imageHeight / m_windowHeight : 0) : m_lastLine + 1;
    m_scanning = false;
    m_line = m_startLine;
    m_column = m_startColumn;
    m_cellsBeforeCenter = m_lines;
    m_subCellPhase = false;
    m_convergenceCount = 0;
    m_scanReady = true;
}

void zeDOZ_SubImage::NextWindow(bool trackingOn, bool targetTracked, int maxShiftU, int maxShiftV, int boxMinU,
                                int boxMinV, int boxMaxU, int boxMaxV) {
    if (!m_scanReady) prepareScan();
    if (m_mode == ZE_SUBIMAGE_FULL_FIXED || !trackingOn) {
        placeCorner();
        return;
    }
    if (targetTracked) {
        // A target found during a scan discards the scan state; the next call prepares it again,
        // so a later scan begins anew rather than where this one ended.
        if (m_scanning) m_scanReady = false;
        // The shift brings the box centre to the window centre: a box from 200 to 280 in a 320
        // wide window gives 240 - 160 = 80.
        m_shiftU = (boxMinU + boxMaxU) / 2 - m_windowWidth / 2;
        m_shiftV = (boxMinV + boxMaxV) / 2 - m_windowHeight / 2;
        if (m_invertV) m_shiftV = -m_shiftV;
        if (m_invertH) m_shiftU = -m_shiftU;
        // The limit applies per frame, so a large shift is spread over several: 80 with a limit of
        // 30 moves the window by 30 now.
        if (std::abs(m_shiftU) > maxShiftU) m_shiftU = m_shiftU < 0 ? -maxShiftU : maxShiftU;
        if (std::abs(m_shiftV) > maxShiftV) m_shiftV = m_shiftV < 0 ? -maxShiftV : maxShiftV;
        // Shifts of up to 4 pixels in both directions are ignored, so the window does not follow
        // small jitter. The test comes after the limiting, so limits of 4 or less in both
        // directions hold the window still.
        if (std::abs(m_shiftU) <= 4 && std::abs(m_shiftV) <= 4) return;
        placeAt(m_iAbsoluteMinU + m_shiftU, m_iAbsoluteMinV + m_shiftV);
        return;
    }
    if (m_recentred) return;
    if (m_mode == ZE_SUBIMAGE_INIT_FIXED) {
        placeCorner();
        return;
    }
    if (m_mode != ZE_SUBIMAGE_FULL_SCAN) return;
    scanStep();
}

void zeDOZ_SubImage::scanStep() {
    if (!m_scanning) {
        m_scanning = true;
        m_column = m_startColumn;
        m_line = m_startLine;
        m_subCellPhase = false;
    }
    // Taken before the phase can change below, so the step that ends a round is still placed on
    // the grid it began with.
    const bool halfCell = m_subCellPhase;
    // The centre is shown after a countdown of cells, without touching line and column, so the
    // scan resumes where it was.
    if (m_scanCenter && m_cellsBeforeCenter == 0) {
        m_cellsBeforeCenter = halfCell ? m_lines - 1 : m_lines;
        m_iAbsoluteMinU = m_imageWidth / 2 - m_windowWidth / 2;
        m_iAbsoluteMinV = m_imageHeight / 2 - m_windowHeight / 2;
        // The scan moves on when there is no offset to follow or the attempts are used up. The
        // count is compared with >, so a limit of 2 allows three convergence steps at a cell.
        debug("cell [center] [center] \n");
    } else if ((m_offsetU == 0.0 && m_offsetV == 0.0) || m_convergenceCount > m_maxConvergenceIter) {
        if (m_scanCenter) m_cellsBeforeCenter -= 1;
        // Advanced before the window is placed, so with four columns a new scan shows column 1
        // first and reaches the starting cell at the end of the round.
        m_column += 1;
        if (!halfCell) {
            if (m_column == m_columns) {
                m_line += 1;
                m_column = m_startColumn;
            }
            if (m_line == m_lines) {
                m_line = m_startLine;
                if (m_subCellScan) m_subCellPhase = true;
            }
        } else {
            // Half-cell positions number one fewer per direction, as they lie between whole cells:
            // four columns of 320 give 0.5, 1.5 and 2.5, the last from 800 to 1120.
            if (m_column >= m_columns - 1) {
                m_line += 1;
                m_column = m_startColumn;
            }
            if (m_line >= m_lines - 1) {
                m_line = m_startLine;
                m_subCellPhase = false;
            }
        }
        m_offsetU = 0.0;
        m_offsetV = 0.0;
        m_convergenceCount = 0;
        if (halfCell) {
            debug("cell [%g] [%g] \n", m_line + 0.5, m_column + 0.5);
            m_iAbsoluteMinU = static_cast<int>((m_column + 0.5) * m_windowWidth);
            m_iAbsoluteMinV = static_cast<int>((m_line + 0.5) * m_windowHeight);
        } else {
            debug("cell [%d] [%d] \n", m_line, m_column);
            m_iAbsoluteMinU = m_windowWidth * m_column;
            m_iAbsoluteMinV = m_windowHeight * m_line;
        }
    } else {
        m_convergenceCount += 1;
        if (halfCell)
            debug("cell [%g] [%g] convergence\n", m_line + 0.5, m_column + 0.5);
        else
            debug("cell [%d] [%d] convergence \n", m_line, m_column);
        // The offset is relative to the window's present place and is not cleared here, so it
        // applies again at the next step unless a new one is set.
        m_iAbsoluteMinU = static_cast<int>(m_iAbsoluteMinU - m_offsetU);
        m_iAbsoluteMinV = static_cast<int>(m_iAbsoluteMinV - m_offsetV);
    }
    KeepInside();
    closeWindow();
    debug("BB Size -- [%dx%d] [%dx%d]\n", m_iAbsoluteMinU, m_iAbsoluteMinV, m_iAbsoluteMaxU, m_iAbsoluteMaxV);
}

}  // namespace ZE
