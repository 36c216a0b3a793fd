#pragma once

class QWidget;

namespace kwa::ui {

// Brings a shown window to the front and gives it the focus: for a window
// that asks the user something without blocking (a prompt that counts down).
// The windows standing on it (ownerWindow) stay over it, as a window manager
// keeps them: the one the user worked in last the highest, the boxes over
// them all.
void bringToFront(QWidget *window);

// Gives the window the focus (the toolkit's activation). A window the X
// server does not show yet gets it once it shows, unless the program asked
// the focus for another window meanwhile, the user clicked in the program,
// or another application has the focus then. A window the program showed
// by itself (Qt::WA_ShowWithoutActivating) whose input is still withheld
// takes input again.
void activate(QWidget *window);

// Gives the window the focus (activate) once the event that calls for it has
// run its course, when it has it not then, the program asked the focus for
// no window meanwhile, and no window waits to show with the focus.
void activateLater(QWidget *window);

// The window a window stands on: its parent's window, else the window of
// the program it was made to stand on (standOn); null when none.
QWidget *ownerWindow(const QWidget *window);

// Makes a window without a parent widget stand on `owner` (or on none), as a
// window stands on its parent's window, while its lifetime stays its own:
// shown first, it is centred on `owner`; the window system keeps it over
// `owner` (a window manager minimizes it with it); a modal window that
// `owner` is, or stands on, lets it take keys; closing it gives `owner` the
// focus back (keepFocusHome); bringToFront(owner) keeps it over `owner`.
// A shown window moves onto its new owner without being hidden.
void standOn(QWidget *window, QWidget *owner);

// Frees a window without a parent widget when `keeper` is freed, as a window
// is freed with its parent, unless it was freed before (a window freed when
// closed): a window that stands on another (standOn) outlives neither the
// program nor its owner's owner.
void freeWith(QWidget *window, QObject *keeper);

// Keeps the question the program waits on in front: a modal dialog (a
// message box, a chooser, an option dialog) comes to the front and takes the
// focus when it shows, and the window the user works in on it (the modal
// window, or the last focused window it opened, such as a grid's record
// window) takes them back when another window of the program that it
// blocks shows or activates itself meanwhile (a session's
// window that shows or focuses itself while its step waits on the answer).
// Installs the keeper of the focus too (keepFocusHome): when a box or
// dialog closes, the window it stood on gets the focus back. And where a
// window manager names its stacking order, a window it restacked under the
// window it stands on is raised over it again. On X, a window the program
// asks the window manager to activate counts as active once the X server
// gives it the focus, not as soon as the request goes out. A window shown
// with Qt::WA_ShowWithoutActivating (one the program shows by itself) is
// mapped so that no window manager gives it the keyboard as it maps it (its
// X hints say it takes no input while it maps), and takes input once it is
// mapped: the user turns to it by a click on it, Return from the window it
// stands on (message_boxes.cpp), or the window manager's own ways to it.
// Installed once for the application; installMessageBoxes() installs it.
void keepQuestionsInFront();

// On X, a window that an application-modal window blocks and that the X
// server gives the focus (a click on it) leaves it to the window the user
// works in on the modal one (boxParent()), asked of the window manager where
// the toolkit's own hand-on left the focus on the blocked window.
// keepQuestionsInFront() installs it.
void keepFocusOffBlockedWindows();

// The window a box or dialog about to show stands on: the active window,
// else the modal window the program waits on (neither when minimized); null
// when there is none.
// Closing the box gives that window the focus back.
QWidget *boxParent();

// The window of the program the user worked in last that is on the screen
// (onScreen: the window that was active before another application took the
// focus); null when none.
QWidget *lastUsedWindow();

// True when the window is on the screen: where there is an X server, when
// it shows the window (a window the program minimized stays on the screen
// without a window manager, whatever the toolkit last heard of its state);
// elsewhere, when it is shown and not minimized.
bool onScreen(const QWidget *window);

// The property that orders boxes the program posts, oldest first: a window
// brought to the front keeps the boxes standing on it over it in that order,
// the newest highest.
inline constexpr char PostedOrderProperty[] = "kwaPostedOrder";

// Places a window that is about to show apart from the other open windows of
// its class (shown, or made and not shown yet): where one of them stands
// within a title bar's height of the place the window has (where it was
// placed or where its frame stands now) (the middle of the screen when it has none), it
// moves down and right by a title bar's height, as often as needed and while
// its title bar stays on the screen, then to the first free place of that
// grid from the top left corner, so that windows opened together are all
// seen. Places are compared frame to frame: the window is moved frame and
// all, and a shown window whose frame is not known yet stands where it was
// placed.
void placeApart(QWidget *window);

// Moves the keyboard focus only as the direct answer to the program's own
// acts: when the program closes or hides a window (a box, a dialog, a
// window) that has the focus while the program is the active application,
// the window it stood on (its parent's window) gets the focus at the close,
// on the control that had it, or the window standing on that one that the
// user worked in after it (one the closed window kept); else the shown
// window that had it last, else `home` (the program's main window), shown
// again when the program had minimized it. A window the program minimized
// that the window system still shows (without a window manager) counts as
// shown. The window that gets the focus is raised, with the windows standing
// on it over it. A window that an application-modal window blocks leaves it
// to the window the user works in on the modal one (the modal window, or the
// last focused window it opened). Nothing moves the focus later, away from a
// window the user or the window manager activated, or while another
// application has it. `home` also takes the focus when it first shows. A
// later call names another home. Installed once for the application;
// keepQuestionsInFront() installs it too.
void keepFocusHome(QWidget *home);

// The width a window needs to show its title whole on its title bar: the
// title in bold type, with the room of the bar's icon and its three buttons,
// each as wide as the bar is high (the window manager's bar, once it framed
// the window, when it is the taller).
int titleWidth(const QWidget *window);

// Keeps every window of the program (top-level windows and dialogs) at least
// as wide as its title needs, when it shows and when its title changes.
// Installed once for the application; installMessageBoxes() installs it.
void keepTitlesWhole();

} // namespace kwa::ui
