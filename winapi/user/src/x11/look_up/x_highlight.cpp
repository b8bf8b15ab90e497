#include "winapi/src/x11/look_up/x_highlight.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "winapi/src/x11/input/x_hot_keys.h"
#include "winapi/src/x11/input/x_input.h"
#include "winapi/src/x11/look_up/x_front.h"
#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace winapi::detail {

namespace {

// How far the pointer may move while the button is held and still make a click, not a drag: the
// programs' own allowance (Emacs's is 3 pixels).
constexpr int clickFuzz = 3;

// Keys waiting for their answer that are kept: the look-up's own and a few typed before it.
constexpr std::size_t keysKept = 8;

struct Highlight {
    bool watched = false;
    int fixesEvents = 0;
    int inputOpcode = 0;
    // The owner since it last took the selection while watched: one that took it before counts as
    // having nothing highlighted, since what the person did with it since cannot be known.
    ::Window owner = 0;
    // Whoever owns the selection now.
    ::Window current = 0;
    // The last owner whose place was noted (x_front.h).
    ::Window noted = 0;
    // A press into the owner's program since it took the selection.
    bool clickedAway = false;
    // From that press until the person does anything else, what the owner's program does answers
    // the click.
    bool answeringClick = false;
    // The keys pressed meanwhile: the look-up's own hot keys went to no program, and leave the
    // click's answer going on (a busy editor may answer it only after them). Which keys made hot
    // keys is known only once their presses are handled, after the raw keys here.
    std::vector<Time> keysWhileAnswering;
    // The press's button is still held, the pointer where it was pressed.
    bool held = false;
    POINT pressedAt{};
    // The times of the last keys typed into the owner's program since it last took the selection,
    // which it did not answer by taking it anew, as it answers every key while its highlight
    // lasts.
    std::vector<Time> unansweredKeys;
    // The person's last input was a key (not a press of a button).
    bool lastInputKey = false;
    // Whether the owner's program answers keys so, once asked.
    std::optional<bool> ownerAnswersKeys;
    // The modifiers' key codes.
    std::vector<int> modifiers;
};

Highlight& highlight()
{
    static Highlight state;
    return state;
}

// Whether the person typed any key but the look-up's hot keys.
bool typedBesidesHotKeys(const std::vector<Time>& keys)
{
    return std::ranges::any_of(keys, [](Time key) { return !madeHotKey(key); });
}

// The raw events wanted: presses, releases and keys always, the pointer's moves while a click's
// button is held.
void selectRawEvents()
{
    auto& state = highlight();
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawButtonPress, XI_RawButtonRelease, XI_RawKeyPress}) {
        XISetMask(bits, type);
    }
    if (state.answeringClick && state.held) {
        XISetMask(bits, XI_RawMotion);
    }
    XErrorTrap trap;
    Display* display = xDisplay();
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
}

// The person did something else than the click: what follows is the person's doing.
void endClickAnswer()
{
    auto& state = highlight();
    state.keysWhileAnswering.clear();
    if (state.answeringClick) {
        state.answeringClick = false;
        state.held = false;
        selectRawEvents();
    }
}

// The modifier keys by their codes, as the server maps them now.
void learnModifiers()
{
    auto& state = highlight();
    XModifierKeymap* map = XGetModifierMapping(xDisplay());
    if (!map) {
        return;
    }
    for (int index = 0; index < 8 * map->max_keypermod; ++index) {
        if (int code = map->modifiermap[index]) {
            state.modifiers.push_back(code);
        }
    }
    XFreeModifiermap(map);
}

void onSelectionOwner(const XFixesSelectionNotifyEvent& notice)
{
    auto& state = highlight();
    state.current = notice.owner;
    if (notice.owner && notice.owner != state.noted) {
        state.noted = notice.owner;
        noteHighlightOffered(notice.owner);
    }
    if (state.answeringClick && notice.owner && sameProgram(notice.owner, state.owner)
        && !typedBesidesHotKeys(state.keysWhileAnswering)) {
        return;
    }
    if (notice.owner != state.owner) {
        state.ownerAnswersKeys.reset();
        state.unansweredKeys.clear();
    }
    // Taken after a key: the program answers keys so. A taking answers the keys typed before it
    // (a key typed while the program still answers the one before counts as answered).
    if (notice.owner && state.lastInputKey && !state.ownerAnswersKeys.value_or(false)) {
        noteKeyAnswered(notice.owner);
        state.ownerAnswersKeys = true;
    }
    state.unansweredKeys.clear();
    state.owner = notice.owner;
    state.clickedAway = false;
    endClickAnswer();
}

void onKeyPress(const XIRawEvent& key)
{
    auto& state = highlight();
    if (std::ranges::count(state.modifiers, key.detail) > 0) {
        return;
    }
    // So many keys are the person doing something else.
    if (state.keysWhileAnswering.size() >= keysKept) {
        endClickAnswer();
    } else if (state.answeringClick) {
        state.keysWhileAnswering.push_back(key.time);
    }
    state.lastInputKey = true;
    // A key into the owner's program that it does not answer ends the highlight.
    if (!state.owner || state.clickedAway) {
        return;
    }
    if (!state.ownerAnswersKeys) {
        state.ownerAnswersKeys = ownerAnswersKeys(state.owner);
    }
    if (*state.ownerAnswersKeys && keysGoToProgramOf(state.owner)) {
        if (state.unansweredKeys.size() >= keysKept) {
            state.unansweredKeys.erase(state.unansweredKeys.begin());
        }
        state.unansweredKeys.push_back(key.time);
    }
}

void onPress(const XIRawEvent& press)
{
    auto& state = highlight();
    endClickAnswer();
    state.lastInputKey = false;
    if (press.detail == Button1 && state.owner && !state.clickedAway && sameProgram(windowUnderPointer(), state.owner)) {
        state.clickedAway = true;
        state.answeringClick = true;
        auto at = xPointerPosition();
        state.held = at.has_value();
        state.pressedAt = at.value_or(POINT{});
        selectRawEvents();
    }
}

void onRelease(const XIRawEvent& release)
{
    auto& state = highlight();
    if (release.detail == Button1 && state.held) {
        state.held = false;
        selectRawEvents();
    }
}

void onMotion()
{
    auto& state = highlight();
    if (!state.held) {
        return;
    }
    auto at = xPointerPosition();
    if (!at || std::abs(at->x - state.pressedAt.x) >= clickFuzz || std::abs(at->y - state.pressedAt.y) >= clickFuzz) {
        endClickAnswer();
    }
}

// Events in the order the server sent them: a press seen here came before any selection that
// follows it, also when GDK hands on the selection's notice later.
bool onEvent(XEvent& event)
{
    auto& state = highlight();
    if (event.type == state.fixesEvents + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection == XA_PRIMARY) {
            onSelectionOwner(notice);
        }
        return false;
    }
    const auto& cookie = event.xcookie;
    if (event.type != GenericEvent || cookie.extension != state.inputOpcode || !cookie.data) {
        return false;
    }
    const auto& raw = *static_cast<const XIRawEvent*>(cookie.data);
    // Each press comes once from the pointer and, where another watch asks for every device's
    // (x_person_input.h), once more from the device that drives it: the pointer's alone counts.
    if (raw.deviceid == raw.sourceid) {
        return false;
    }
    switch (cookie.evtype) {
    case XI_RawButtonPress:
        onPress(raw);
        break;
    case XI_RawButtonRelease:
        onRelease(raw);
        break;
    case XI_RawMotion:
        onMotion();
        break;
    case XI_RawKeyPress:
        onKeyPress(raw);
        break;
    default:
        break;
    }
    return false;
}

} // namespace

void watchHighlight()
{
    auto& state = highlight();
    Display* display = xDisplay();
    if (state.watched || !display) {
        return;
    }
    int fixesErrors = 0;
    XErrorTrap trap;
    state.inputOpcode = xRawInputOpcode();
    if (!state.inputOpcode || !XFixesQueryExtension(display, &state.fixesEvents, &fixesErrors)) {
        return;
    }
    state.watched = true;
    learnModifiers();
    selectRawEvents();
    XFixesSelectSelectionInput(display, DefaultRootWindow(display), XA_PRIMARY,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                   | XFixesSelectionClientCloseNotifyMask);
    state.current = XGetSelectionOwner(display, XA_PRIMARY);
    state.noted = state.current;
    noteHighlightOffered(state.current);
    addXEventFilter(onEvent);
}

unsigned long highlightOwner()
{
    const auto& state = highlight();
    // The keys the look-up's own hot keys were made with went to the hot keys, not to the program.
    bool typedAway = typedBesidesHotKeys(state.unansweredKeys);
    return state.watched && !state.clickedAway && !typedAway ? state.owner : 0;
}

unsigned long primaryOwner()
{
    const auto& state = highlight();
    if (state.watched) {
        return state.current;
    }
    Display* display = xDisplay();
    XErrorTrap trap;
    return display ? XGetSelectionOwner(display, XA_PRIMARY) : 0;
}

} // namespace winapi::detail
