/*
 * Shows a small modal window built straight on Xlib, with linked lists where a choice in one
 * decides what the later ones offer. showChoiceDialog checks the request, then either asks on the
 * terminal or hands a ChoiceWindow to runDialogProcess, which brings the result back as the raw
 * bytes of an Answer. Both routes keep their rows in a ChoiceState, so refilling and default
 * selection work alike. In the window, Layout fixes the rectangles once, and run turns X events
 * into ChoiceState changes followed by a full redraw.
 */
#include "Coeur/Platform/zePlatformChoiceDialog.h"

#include "Coeur/Platform/zePlatformDialog.h"
#include "Coeur/Platform/zePlatformDialogProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace ZE {
namespace zePlatform {

namespace {

struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
    // The right and bottom edges are outside, so rectangles that touch never both claim a point:
    // with x 14 and width 400, 413 is inside and 414 is not.
    bool holds(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The first list spans the window; the others share the row below it; the
// buttons come last, OK on the left.
struct Layout {
    static constexpr int kWidth = 428;
    static constexpr int kMargin = 14;
    static constexpr int kCaption = 16;
    static constexpr int kListHeight = 112;
    static constexpr int kButtonWidth = 100;
    static constexpr int kButtonHeight = 28;

    std::vector<Rectangle> lists;
    Rectangle ok, cancel;
    int height = 0;

    // Expects at least one column, since the first list is placed unconditionally. One column
    // gives a height of 198 (list at 30, buttons at 156); two or more add a second row and give
    // 340.
    explicit Layout(int columns) {
        int top = kMargin + kCaption;
        lists.push_back({kMargin, top, kWidth - 2 * kMargin, kListHeight});
        if (columns > 1) {
            top += kListHeight + kMargin + kCaption;
            const int others = columns - 1;
            // The gaps between the lists come off before the division. With four columns, three
            // lists share 428 - 28 - 28 = 372 pixels, 124 each, at x 14, 152 and 290, so the last
            // ends at 414 and leaves the right margin free.
            const int width = (kWidth - 2 * kMargin - (others - 1) * kMargin) / others;
            for (int i = 0; i < others; ++i) lists.push_back({kMargin + i * (width + kMargin), top, width, kListHeight});
        }
        top += kListHeight + kMargin;
        // The buttons sit half a margin either side of the centre: OK spans 107 to 207 and Cancel
        // starts at 221, a gap of 14.
        ok = {kWidth / 2 - kButtonWidth - kMargin / 2, top, kButtonWidth, kButtonHeight};
        cancel = {kWidth / 2 + kMargin / 2, top, kButtonWidth, kButtonHeight};
        height = top + kButtonHeight + kMargin;
    }
};

// What the lists show and which rows are selected.
class ChoiceState {
public:
    // Keeps a reference to the dialog, which must outlive this object. The selections start at -1
    // and refillFrom then puts each list that has entries on its first row.
    explicit ChoiceState(const zesChoiceDialog& dialog)
        : m_dialog(dialog),
          m_entries(dialog.columnTitles.size()),
          m_selected(dialog.columnTitles.size(), -1),
          m_scroll(dialog.columnTitles.size(), 0) {
        refillFrom(0);
    }

    int columns() const { return static_cast<int>(m_entries.size()); }
    const std::vector<std::string>& entries(int column) const { return m_entries[column]; }
    int selected(int column) const { return m_selected[column]; }
    int scroll(int column) const { return m_scroll[column]; }
    const std::vector<int>& selection() const { return m_selected; }

    // Selects a row (clamped to the list) and refills the lists after it.
    void select(int column, int row, int visibleRows) {
        const int count = static_cast<int>(m_entries[column].size());
        // An empty list keeps its selection of -1; without this return the clamp below would yield
        // row 0, which does not exist.
        if (count == 0) return;
        row = std::max(0, std::min(row, count - 1));
        // Choosing the current row again must not reach refillFrom, which would reset the choices
        // made in the later lists.
        if (row == m_selected[column]) return;
        m_selected[column] = row;
        keepVisible(column, visibleRows);
        // The new row is stored before this call because the entries callback reads it from
        // m_selected.
        refillFrom(column + 1);
    }

    // Moves the view without touching the selection, which may scroll out of sight. With 10
    // entries and 7 visible rows the first row stays within 0 to 3; a list shorter than the view
    // stays at 0.
    void scrollBy(int column, int rows, int visibleRows) {
        const int count = static_cast<int>(m_entries[column].size());
        m_scroll[column] = std::max(0, std::min(m_scroll[column] + rows, std::max(0, count - visibleRows)));
    }

private:
    // Scrolls by the least amount that shows the selected row. With 7 visible rows and the view at
    // 0, selecting row 7 moves the first row to 7 - 7 + 1 = 1, while selecting row 3 leaves it
    // alone.
    void keepVisible(int column, int visibleRows) {
        int& first = m_scroll[column];
        first = std::min(first, m_selected[column]);
        first = std::max(first, m_selected[column] - visibleRows + 1);
    }

    // Works left to right, because each list is asked for with the rows already settled in the
    // lists before it. The callback receives the whole vector, in which the values from its own
    // column onwards are still those from before the refill.
    void refillFrom(int first) {
        for (int column = first; column < columns(); ++column) {
            m_entries[column] = m_dialog.entries(column, m_selected);
            m_selected[column] = m_entries[column].empty() ? -1 : 0;
            m_scroll[column] = 0;
        }
    }

    const zesChoiceDialog& m_dialog;
    std::vector<std::vector<std::string>> m_entries;
    std::vector<int> m_selected;
    std::vector<int> m_scroll;
};

// The answer written by the dialog's process.
struct Answer {
    // Answer is copied as plain bytes, so it holds a fixed array; a vector would carry a pointer
    // into the other process's memory.
    int result = 0;
    // Columns the dialog does not use stay at -1. The initialiser spells out four values, so it
    // has to grow together with kMaxChoiceColumns.
    int selected[kMaxChoiceColumns] = {-1, -1, -1, -1};
};

// The window in the dialog's own process.
class ChoiceWindow : public zecDialogProcess {
public:
    // The layout depends on the number of columns alone, so it is settled before there is a
    // display connection.
    explicit ChoiceWindow(const zesChoiceDialog& dialog) : m_dialog(dialog), m_layout(static_cast<int>(dialog.columnTitles.size())) {}

    // Must succeed before answer is called, since everything there draws through m_display. A null
    // name makes Xlib use the DISPLAY variable.
    bool connect() override {
        m_display = XOpenDisplay(nullptr);
        return m_display != nullptr;
    }

    // Runs the dialog to its end and writes one Answer to bytes, which must have room for it. The
    // rows are copied after a cancel too; result tells the two apart. The loop relies on
    // showChoiceDialog having limited the columns to the size of the array.
    void answer(void* bytes) override {
        ChoiceState state(m_dialog);
        Answer answer;
        answer.result = run(state);
        for (int column = 0; column < state.columns(); ++column) answer.selected[column] = state.selected(column);
        std::memcpy(bytes, &answer, sizeof answer);
    }

private:
    void open() {
        const int screen = DefaultScreen(m_display);
        const int x = (DisplayWidth(m_display, screen) - Layout::kWidth) / 2;
        const int y = (DisplayHeight(m_display, screen) - m_layout.height) / 2;
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), x, y, Layout::kWidth, m_layout.height,
                                       1, BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSizeHints hints{};
        hints.flags = PPosition | PMinSize | PMaxSize;
        hints.x = x;
        hints.y = y;
        // Equal minimum and maximum sizes ask the window manager for a fixed size, as Layout never
        // adapts to a resize.
        hints.min_width = hints.max_width = Layout::kWidth;
        hints.min_height = hints.max_height = m_layout.height;
        XSetWMNormalHints(m_display, m_window, &hints);
        XStoreName(m_display, m_window, m_dialog.title.c_str());
        // XStoreName sets the older title property, which does not declare UTF-8; window managers
        // that know _NET_WM_NAME take the UTF-8 title from there.
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(m_dialog.title.data()),
                        static_cast<int>(m_dialog.title.size()));
        Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
        // The type and state are set before the window is mapped, because a window manager reads
        // the initial state at that moment.
        Atom above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(m_display, m_window, XInternAtom(m_display, "_NET_WM_STATE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
        // Without this protocol, closing the window would typically cut the X connection; with it,
        // run gets a ClientMessage and can report a cancel.
        m_deleteWindow = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(m_display, m_window, &m_deleteWindow, 1);
        // Events are selected before mapping so that the first Expose, which triggers the first
        // drawing, is not missed.
        XSelectInput(m_display, m_window, ExposureMask | ButtonPressMask | KeyPressMask | StructureNotifyMask);
        m_font = XLoadQueryFont(m_display, "fixed");
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
        if (m_font) XSetFont(m_display, m_gc, m_font->fid);
        // The fixed fallback numbers keep rows usable when the font cannot be loaded; the graphics
        // context then keeps its default font.
        m_rowHeight = m_font ? m_font->ascent + m_font->descent + 2 : 14;
        m_ascent = m_font ? m_font->ascent : 10;
        XMapRaised(m_display, m_window);
    }

    // Two pixels go to the frame: with rows of 14 pixels, 110 / 14 gives 7. The lower bound of 1
    // covers a font taller than the list.
    int visibleRows() const { return std::max(1, (Layout::kListHeight - 2) / m_rowHeight); }

    void text(int x, int y, const std::string& value) {
        XDrawString(m_display, m_window, m_gc, x, y, value.data(), static_cast<int>(value.size()));
    }

    void button(const Rectangle& box, const std::string& label) {
        XDrawRectangle(m_display, m_window, m_gc, box.x, box.y, box.width, box.height);
        // Without a font the label cannot be measured, so it counts as 0 wide and starts at the
        // middle of the button.
        const int width = m_font ? XTextWidth(m_font, label.data(), static_cast<int>(label.size())) : 0;
        text(box.x + (box.width - width) / 2, box.y + (box.height + m_ascent) / 2 - 1, label);
    }

    // Repaints everything from the state, so callers need not track what changed.
    void draw(const ChoiceState& state) {
        const int screen = DefaultScreen(m_display);
        const unsigned long black = BlackPixel(m_display, screen);
        const unsigned long white = WhitePixel(m_display, screen);
        XClearWindow(m_display, m_window);
        for (int column = 0; column < state.columns(); ++column) {
            const Rectangle& list = m_layout.lists[column];
            XSetForeground(m_display, m_gc, black);
            text(list.x, list.y - 4, m_dialog.columnTitles[column]);
            XDrawRectangle(m_display, m_window, m_gc, list.x, list.y, list.width, list.height);
            const auto& entries = state.entries(column);
            for (int row = 0; row < visibleRows(); ++row) {
                const int index = state.scroll(column) + row;
                if (index >= static_cast<int>(entries.size())) break;
                const int top = list.y + 1 + row * m_rowHeight;
                const bool chosen = index == state.selected(column);
                if (chosen) {
                    // The selected row is filled in the list with the keyboard focus and only
                    // outlined in the others, which shows where the arrow keys act.
                    if (column == m_focus) XFillRectangle(m_display, m_window, m_gc, list.x + 1, top, list.width - 1, m_rowHeight);
                    else XDrawRectangle(m_display, m_window, m_gc, list.x + 2, top, list.width - 4, m_rowHeight - 1);
                }
                XSetForeground(m_display, m_gc, chosen && column == m_focus ? white : black);
                text(list.x + 4, top + m_ascent + 1, entries[index]);
                // Back to black, or the outlines and button labels drawn later would inherit the
                // white of a highlighted row.
                XSetForeground(m_display, m_gc, black);
            }
        }
        button(m_layout.ok, m_dialog.okText);
        button(m_layout.cancel, m_dialog.cancelText);
        XFlush(m_display);
    }

    // What a press or a key did: OK, Cancel (or a closed window), or neither.
    static constexpr int kChosen = 1, kCancelled = 0, kStillOpen = -1;

    int pressed(ChoiceState& state, const XButtonEvent& event) {
        if (m_layout.ok.holds(event.x, event.y)) return kChosen;
        if (m_layout.cancel.holds(event.x, event.y)) return kCancelled;
        for (int column = 0; column < state.columns(); ++column) {
            const Rectangle& list = m_layout.lists[column];
            if (!list.holds(event.x, event.y)) continue;
            // Any button pressed inside a list moves the focus there, the wheel included; X
            // reports the wheel as buttons 4 and 5.
            m_focus = column;
            if (event.button == Button4) state.scrollBy(column, -1, visibleRows());
            else if (event.button == Button5) state.scrollBy(column, 1, visibleRows());
            else if (event.button == Button1) {
                // The extra 1 skips the frame. A press on the frame itself gives -1 / m_rowHeight,
                // which truncates to 0 and so hits the first visible row.
                const int row = state.scroll(column) + (event.y - list.y - 1) / m_rowHeight;
                // select would clamp a press below the last entry to that entry, so such presses
                // are dropped here.
                if (row < static_cast<int>(state.entries(column).size())) state.select(column, row, visibleRows());
            }
        }
        return kStillOpen;
    }

    int key(ChoiceState& state, XKeyEvent& event) {
        // Index 0 ignores the modifiers, so Shift+Tab moves forward like Tab.
        const KeySym symbol = XLookupKeysym(&event, 0);
        switch (symbol) {
            case XK_Return:
            case XK_KP_Enter: return kChosen;
            case XK_Escape: return kCancelled;
            case XK_Tab: m_focus = (m_focus + 1) % state.columns(); break;
            // Stepping past either end is harmless because select clamps the row, and for an empty
            // list it returns at once.
            case XK_Up: state.select(m_focus, state.selected(m_focus) - 1, visibleRows()); break;
            case XK_Down: state.select(m_focus, state.selected(m_focus) + 1, visibleRows()); break;
            default: break;
        }
        return kStillOpen;
    }

    int run(ChoiceState& state) {
        open();
        int result = kStillOpen;
        while (result == kStillOpen) {
            XEvent event;
            XNextEvent(m_display, &event);
            switch (event.type) {
                case Expose:
                    // A count above 0 announces further Expose events of the same series, so
                    // drawing waits for the last one.
                    if (event.xexpose.count == 0) draw(state);
                    break;
                case ButtonPress:
                    result = pressed(state, event.xbutton);
                    draw(state);
                    break;
                case KeyPress:
                    result = key(state, event.xkey);
                    draw(state);
                    break;
                case ClientMessage:
                    if (static_cast<Atom>(event.xclient.data.l[0]) == m_deleteWindow) result = kCancelled;
                    break;
                default: break;
            }
        }
        return result;
    }

    const zesChoiceDialog& m_dialog;
    const Layout m_layout;
    Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    XFontStruct* m_font = nullptr;
    Atom m_deleteWindow = 0;
    int m_rowHeight = 14;
    int m_ascent = 10;
    int m_focus = 0;
};

// Numbered prompts on the terminal: 1 when every list got its answer, 0 when the
// user quit ("q" or the end of the input).
int askOnTerminal(const zesChoiceDialog& dialog, std::vector<int>& selected) {
    ChoiceState state(dialog);
    std::fprintf(stderr, "%s\n", dialog.title.c_str());
    for (int column = 0; column < state.columns(); ++column) {
        const auto& entries = state.entries(column);
        // Nothing to ask for an empty list: it keeps -1 and the next list is still offered.
        if (entries.empty()) continue;
        std::fprintf(stderr, "%s\n", dialog.columnTitles[column].c_str());
        for (size_t row = 0; row < entries.size(); ++row) std::fprintf(stderr, "  %zu) %s\n", row + 1, entries[row].c_str());
        for (;;) {
            std::fprintf(stderr, "[1-%zu, Return for 1, q to cancel]: ", entries.size());
            std::string line;
            if (!std::getline(std::cin, line) || line == "q") return 0;
            char* end = nullptr;
            const long number = line.empty() ? 1 : std::strtol(line.c_str(), &end, 10);
            // An empty line is tested first because end is still null then. Input such as "2x"
            // stops at the x and is asked for again, as are 0 and numbers beyond the list.
            if ((line.empty() || *end == '\0') && number >= 1 && number <= static_cast<long>(entries.size())) {
                // Refills the later lists before their turn in the loop. The visible row count of
                // 1 has no effect here, since the terminal ignores scrolling.
                state.select(column, static_cast<int>(number - 1), 1);
                break;
            }
        }
    }
    selected = state.selection();
    return 1;
}

}  // namespace

int showChoiceDialog(const zesChoiceDialog& dialog, std::vector<int>& selected) {
    const int columns = static_cast<int>(dialog.columnTitles.size());
    // The upper bound protects the fixed array in Answer, and the lower one Layout and the focus
    // arithmetic, which divides by the number of columns.
    if (columns < 1 || columns > kMaxChoiceColumns || !dialog.entries) return ZE_DIALOG_FAILED;
    if (dialogsSuppressed()) return ZE_DIALOG_NO_DISPLAY;
    // The terminal is used when no display is named. A display that is named but fails does not
    // fall back to it; the status of runDialogProcess is returned instead.
    if (!dialogDisplayNamed()) return isatty(STDIN_FILENO) ? askOnTerminal(dialog, selected) : ZE_DIALOG_NO_DISPLAY;
    ChoiceWindow window(dialog);
    Answer answer;
    const int status = runDialogProcess(window, &answer, sizeof answer);
    if (status != 0) return status;
    // Only the columns in use are copied. This happens after a cancel in the window too, whereas
    // quitting on the terminal leaves selected unchanged.
    selected.assign(answer.selected, answer.selected + columns);
    return answer.result;
}

}  // namespace zePlatform
}  // namespace ZE
