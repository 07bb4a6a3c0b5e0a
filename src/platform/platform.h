// platform.h: the one boundary between the engine and the operating system.
// The engine keeps its Win32-style model (window procedures, message codes, virtual-key codes,
// message-box flags); the backends (sdl/, headless/) and the shared POSIX services (posix/)
// provide it. Nothing outside platform/ includes SDL, X11 or POSIX headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Start-up and backend choice

struct PlatOptions {
  int headless = 0;                    // 1 = headless backend (no display needed)
  int fixedStep = 0;                   // virtual clock: sleeps advance it instead of waiting
  const char* screenshotPath = nullptr;  // write the main window's last picture here at exit (PNG)
  const char* dumpFramesDir = nullptr;   // write every presented picture of the main window here
  const char* answer = nullptr;        // headless message boxes: "yes", "no", "ok", "cancel"
  const char* answerText = nullptr;    // headless input boxes: the text they return
  const char* inputPath = nullptr;     // headless: replay the timed input events of this file
  const char* audioOutPath = nullptr;  // headless: write all sound pulled from the stream here (WAV)
  // Headless monitors, left to right: "WxH[,WxH...]"; null or empty: one 1920 x 1080 monitor.
  const char* monitors = nullptr;
};

// The display backend (platform/sdl/sdl_backend.h) is registered by a program that shows windows;
// without one only the headless backend can start.
struct PlatBackend;
void PlatRegisterDisplayBackend(const PlatBackend* backend);
// Picks and starts the backend: headless when asked for, when QALMIR_PLATFORM=headless, or when no
// display is reachable; the registered display backend otherwise. Returns 0, or -1 with a message on standard error.
int PlatInit(const PlatOptions* options);
// Ends the backend and writes the --screenshot picture; -1 when that picture could not be written.
int PlatShutdown();
const char* PlatBackendName();  // "sdl" or "headless"
bool PlatIsHeadless();

// ---------------------------------------------------------------------------------------------
// Message codes, styles and flags: the Win32 numbers the engine's window procedure speaks.

enum : uint32_t {
  WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014, WM_ACTIVATEAPP = 0x001C, WM_GETMINMAXINFO = 0x0024,
  MM_MCINOTIFY = 0x03B9, WM_USER = 0x0400,
  WM_WINDOWPOSCHANGED = 0x0047, WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2,
  WM_NCLBUTTONDBLCLK = 0x00A3, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112,
  WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205, WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MOUSEWHEEL = 0x020A,
  WM_SIZING = 0x0214, WM_DROPFILES = 0x0233, WM_EXITSIZEMOVE = 0x0232, WM_APP = 0x8000,
};
enum : uint32_t {  // WM_SYSCOMMAND codes (the low four bits are ignored by receivers)
  SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
  SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120, SC_SCREENSAVE = 0xF140,
};
enum : uint32_t {  // window styles
  WS_POPUP = 0x80000000u, WS_CLIPCHILDREN = 0x02000000u, WS_CAPTION = 0x00C00000u,
  WS_SYSMENU = 0x00080000u, WS_THICKFRAME = 0x00040000u, WS_MINIMIZEBOX = 0x00020000u,
  WS_MAXIMIZEBOX = 0x00010000u,
  WS_EX_TOPMOST = 0x00000008u, WS_EX_ACCEPTFILES = 0x00000010u, WS_EX_TOOLWINDOW = 0x00000080u,
};
enum : int {  // show commands
  SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3, SW_SHOW = 5,
  SW_MINIMIZE = 6, SW_RESTORE = 9,
};
enum : uint32_t {  // message-box types and results
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTONMASK = 0xF00, MB_SYSTEMMODAL = 0x1000,
  IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7,
};
enum : uint32_t { WA_INACTIVE = 0, WA_ACTIVE = 1 };
enum : uint32_t { HTCLIENT = 1, HTCAPTION = 2 };  // hit codes of the non-client mouse messages
// Virtual-key codes the platform layer itself acts on (all keys are numbered this way).
enum : uint8_t {
  VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
  VK_MENU = 0x12, VK_F4 = 0x73, VK_F10 = 0x79, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
  VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};

// ---------------------------------------------------------------------------------------------
// Windows and the message queue

struct PlatWindow;
typedef intptr_t (*PlatWindowProc)(PlatWindow* window, uint32_t message, uintptr_t wParam,
                                   intptr_t lParam);

struct PlatMsg {
  PlatWindow* window;  // null for thread messages such as WM_QUIT
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct PlatWindowDesc {
  const char* className;  // Shift-JIS; found again by PlatFindWindow and by other instances
  const char* title;      // Shift-JIS caption
  int x, y;               // outer position; PLAT_CENTERED centres the window on the work area
  int clientWidth, clientHeight;
  uint32_t style, exStyle;
  PlatWindowProc proc;
  void* userData;         // the engine's record for this window
  int isMain;             // the window that --screenshot and --dump-frames capture
};
constexpr int PLAT_CENTERED = -0x7fffffff;

// Client sizes, client positions of the mouse and presents are in the pixels the window shows:
// on a high-DPI display these are the drawable's pixels, not the desktop's window units (window
// and monitor positions stay in desktop units).
PlatWindow* PlatCreateWindow(const PlatWindowDesc* desc);  // hidden until PlatShowWindow
void PlatDestroyWindow(PlatWindow* window);                // sends WM_DESTROY, then frees it
bool PlatIsWindow(PlatWindow* window);
void PlatShowWindow(PlatWindow* window, int showCommand);
bool PlatIsWindowVisible(PlatWindow* window);
bool PlatIsMinimized(PlatWindow* window);
bool PlatIsMaximized(PlatWindow* window);
void PlatSetWindowTitle(PlatWindow* window, const char* titleSjis);
// Sizes (1..16384) and moves are ignored while the window is in full screen: it covers its monitor.
void PlatSetClientSize(PlatWindow* window, int width, int height);
void PlatGetClientSize(PlatWindow* window, int* width, int* height);
void* PlatGetWindowUserData(PlatWindow* window);
PlatWindow* PlatFindWindow(const char* className);  // in this process
void PlatBringToFront(PlatWindow* window);          // restore when minimised, then raise

// Peeks at the queue after translating pending backend events into messages. With remove set
// the message is taken off the queue.
bool PlatPeekMessage(PlatMsg* out, bool remove);
// Waits for a message; returns false when it is WM_QUIT (whose wParam is the exit code).
bool PlatGetMessage(PlatMsg* out);
void PlatTranslateMessage(const PlatMsg* msg);
intptr_t PlatDispatchMessage(const PlatMsg* msg);
void PlatPostMessage(PlatWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
intptr_t PlatSendMessage(PlatWindow* window, uint32_t message, uintptr_t wParam,
                         intptr_t lParam);
void PlatPostQuitMessage(int exitCode);
// What the system does with a message the engine leaves to it: SC_CLOSE posts WM_CLOSE,
// WM_CLOSE destroys the window, SC_MINIMIZE/SC_MAXIMIZE/SC_RESTORE change the window state,
// Alt+F4 (WM_SYSKEYDOWN of VK_F4) asks for SC_CLOSE, and WM_NCLBUTTONDOWN on HTCAPTION lets the
// user move the window with the held button where the backend can.
intptr_t PlatDefWindowProc(PlatWindow* window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);

// ---------------------------------------------------------------------------------------------
// Input

void PlatGetKeyboardState(uint8_t state[256]);  // virtual-key codes, bit 7 = down
void PlatSetKeyboardState(const uint8_t state[256]);
void PlatGetCursorPos(int* x, int* y);          // screen coordinates
void PlatScreenToClient(PlatWindow* window, int* x, int* y);
int PlatShowCursor(bool show);                  // returns the new display count
bool PlatIsCursorShown();                       // the display count is not negative
// Whether the desktop's screen saver may start while the game runs (it may not at start).
void PlatAllowScreenSaver(bool allow);

// Game controllers. Each of up to PLAT_MAX_CONTROLLERS devices has PLAT_CONTROLLER_INPUTS
// inputs: 0..3 the directions left, right, up, down (left stick or pad), 4..35 buttons 0..31.
constexpr int PLAT_MAX_CONTROLLERS = 16;
constexpr int PLAT_CONTROLLER_INPUTS = 36;
int PlatCountControllers();  // devices connected now
// Device d's input i lands at state[d * PLAT_CONTROLLER_INPUTS + i]; bit 7 = down.
void PlatGetControllerState(uint8_t state[PLAT_MAX_CONTROLLERS * PLAT_CONTROLLER_INPUTS]);

// Dropped files: WM_DROPFILES carries a drop handle in wParam. The paths come back in Shift-JIS
// (absolute native paths; a character without a Shift-JIS form becomes '?').
uint32_t PlatDropCount(uintptr_t drop);
bool PlatDropPath(uintptr_t drop, uint32_t index, std::string* pathSjis);
void PlatDropFinish(uintptr_t drop);  // releases the handle

// The headless input replay counts frames: the engine tells it which frame the next input
// snapshot belongs to (1 = the first frame), and events timed for that frame are delivered by
// the message pump before the snapshot.
void PlatSetInputFrame(uint64_t frame);
uint64_t PlatInputFrame();

// ---------------------------------------------------------------------------------------------
// Present: a CPU blit of a BGRA picture (top-down rows) into the window's client area at
// (dstX, dstY), unscaled.

void PlatPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                 int dstX, int dstY);
// Overlay: a child picture over a window's client area, as a movie's video window is. It sits at
// a client rectangle (pixels) and is drawn over every present of the window, by the CPU blit and
// the GPU presenter alike, until hidden; a new frame shows at once, over what the window showed
// last. Captures (--screenshot, --dump-frames) of the main window hold it: each overlay frame is
// captured as the last presented picture with the overlay drawn on it (at the rectangle less the
// position that picture was presented at). One overlay per window; calls come from the thread
// that presents.
// Places the overlay; width and height must be 1..16384. A change of size drops its frame until
// the next PlatOverlayFrame. 0 or -1.
int PlatOverlayShow(PlatWindow* window, int x, int y, int width, int height);
// A frame of exactly the overlay's size (BGRA, top-down rows; strideBytes at least 4 x width);
// shows it now. 0 or -1 (no overlay shown, no pixels, a short stride).
int PlatOverlayFrame(PlatWindow* window, const void* bgra, int strideBytes);
// Removes the overlay and its frame (shown again, it waits for a new frame); the window shows its
// own picture again from its next present.
void PlatOverlayHide(PlatWindow* window);
bool PlatOverlayShown(PlatWindow* window);

// GPU presenter (OpenGL on the SDL backend; the headless backend has none and every call fails).
// One texture of textureWidth x textureHeight texels holds the picture (top-left corner); each
// present uploads it, clears the client area to opaque black and draws one quad on which the whole
// texture lands at `quad` (client pixels, top-left origin). Texel (i, j) of the texture sits at
// quad position (i x quad.width / textureWidth, j x quad.height / textureHeight); client pixels
// outside the picture's w x h texels stay black. While a window presents through the GPU it
// shows nothing through PlatPresent until PlatGpuClose.
struct PlatGpuQuad {
  double x, y, width, height;
};
enum : int { PLAT_GPU_NEAREST = 0, PLAT_GPU_SHARP_BILINEAR = 2, PLAT_GPU_BICUBIC = 3 };
// 0, or -1 when the window cannot draw through the GPU (nothing is left open then).
int PlatGpuOpen(PlatWindow* window, int textureWidth, int textureHeight);
// 0, or -1 on any failure of the GPU (the caller closes the presenter and draws with the CPU).
int PlatGpuPresent(PlatWindow* window, const void* bgra, int width, int height, int strideBytes,
                   const PlatGpuQuad* quad, int filter);
// Draws the last present again without showing it and reads the top-left width x height client
// pixels back (BGRA, top-down rows, opaque). 0 or -1.
int PlatGpuReadBack(PlatWindow* window, void* bgra, int width, int height);
// Releases the presenter; the window goes back to CPU presents. Safe to call when none is open.
void PlatGpuClose(PlatWindow* window);

// Tile textures and the off-screen surface of the GPU presenter (they live in its context and
// die with it: after PlatGpuClose every texture id is stale, and calls that take one fail).
// Textures are filled from BGRA pictures; the surface is drawn on with blend modes and read back.
typedef uint32_t PlatGpuTexture;  // 0 = none; ids are never reused within a run
// The largest texture side the device takes, 0 while no presenter is open.
int PlatGpuMaxTextureSize();
// A texture of width x height texels with `levels` mip levels (level n is max(1, size >> n)); 0
// on failure.
PlatGpuTexture PlatGpuCreateTexture(int width, int height, int levels);
// Fills one level from a picture of exactly that level's size (top-down rows). 0 or -1.
int PlatGpuUploadTexture(PlatGpuTexture texture, int level, const void* bgra, int width,
                         int height, int strideBytes);
// Safe for 0 and for stale ids.
void PlatGpuDeleteTexture(PlatGpuTexture texture);
// Makes the off-screen surface width x height pixels and clears it to opaque black. 0 or -1.
int PlatGpuClearSurface(int width, int height);
// One tile drawn on the surface: the texture's (0, 0)..(u1, v1) part (fractions of the texture)
// stretched over the surface rectangle at (x, y), width x height pixels (top-left origin).
struct PlatGpuTile {
  PlatGpuTexture texture;
  double x, y, width, height;
  double u1, v1;
};
// Sampling of the tiles: 0 point, 1 linear (2, anisotropic, samples as linear); mip filter 0xFF
// none, 0 point, 1 linear.
struct PlatGpuSampling {
  int magFilter, minFilter, mipFilter;
};
// Draws the tiles on the surface through the blend of `blendMode` with vertex alpha `alpha`
// (0..255). The modes, with t the texel and a = alpha / 255 (destination d):
//   0  t.rgb over d by t.a x a                     1  d + t.rgb x t.a x a
//   2  d x (1 - t.rgb x a)                         3  d x mix(white, t.rgb x a, t.a)
//   5  screen: d + c x (1 - d), c = t.rgb x a x t.a x a
//   6  max(d, t.rgb x a)                           7  min(d, mix(white, t.rgb x a, t.a x a))
//   9  c x (1 - d) + d x (1 - c), c = t.rgb x a
// any other mode copies the texels. 0, or -1 on a GL error or a stale texture.
int PlatGpuDrawTiles(const PlatGpuTile* tiles, int count, int blendMode, int alpha,
                     const PlatGpuSampling* sampling);
// Reads the surface's top-left width x height pixels (BGRA, top-down rows; the surface has no
// alpha of its own, so every pixel reads opaque). 0 or -1.
int PlatGpuReadSurface(void* bgra, int width, int height);

// Writes a BGRA picture as a PNG file (straight alpha kept). Returns 0 or -1.
int PlatWritePng(const char* pathUtf8, const void* bgra, int width, int height, int strideBytes);

// ---------------------------------------------------------------------------------------------
// Message boxes

// Text and caption are Shift-JIS. Returns IDOK, IDCANCEL, IDYES or IDNO. The headless backend
// writes "msgbox: <caption> | <text>" to standard error and answers by the --answer rule.
int PlatMessageBox(PlatWindow* owner, const char* textSjis, const char* captionSjis,
                   uint32_t type);

// A modal box with buttons of the caller's own (labels Shift-JIS, "&" marks the access key).
// Returns the id of the button chosen. The headless backend writes the msgbox line and takes the
// cancel button: nobody is there to press another.
struct PlatButton {
  int id;
  const char* label;
  bool isDefault;  // chosen by the Return key
  bool isCancel;   // chosen by Escape and by closing the box
};
int PlatButtonBox(PlatWindow* owner, const char* textSjis, const char* captionSjis,
                  const PlatButton* buttons, int count);

// A modal text-input box owned by `owner`: the caption, a centred message above one edit line
// that starts with `initial`, and a single OK button (the box has no close button: only OK ends
// it). Texts are Shift-JIS. `maxBytes` > 0 limits the input to that many Shift-JIS bytes (a
// character never half fits). Returns 1 with the edited text in *resultSjis, or -1 when the box
// cannot be opened. The headless backend writes the msgbox line (caption | message) and answers
// with the --answer-text text, or keeps the initial text without one (cut to the limit).
struct PlatInputBoxRequest {
  const char* captionSjis = "";
  const char* messageSjis = "";
  const char* initialSjis = "";
  int maxBytes = 0;
};
// Like the other dialogs it runs on the thread that pumps the platform's events (the engine's
// main thread).
int PlatInputBox(PlatWindow* owner, const PlatInputBoxRequest& request, std::string* resultSjis);
// The Shift-JIS form of `utf8` cut to at most maxBytes bytes at a character boundary (maxBytes
// <= 0: no limit). Input boxes keep their text within the limit with it.
std::string PlatLimitSjisBytes(const std::string& utf8, int maxBytes);

// ---------------------------------------------------------------------------------------------
// Clipboard: plain text, UTF-8 on the desktop and Shift-JIS here (a character without a
// Shift-JIS form reads as '?'). The headless backend keeps a clipboard of its own for the run.
// Called on the thread that pumps the platform's events.

// Puts the text on the clipboard, replacing what it held. 0, or -1 when the desktop refused it.
int PlatSetClipboardText(const char* sjis);
// The clipboard's text; false when it holds no text.
bool PlatGetClipboardText(std::string* sjis);

// ---------------------------------------------------------------------------------------------
// Audio output: one pull stream of 16-bit signed samples, interleaved by channel. The callback
// fills `frameCount` frames; on the SDL backend it runs on the device's own thread (it must not
// wait on the engine's locks), on the headless backend inside PlatAudioPump.

typedef void (*PlatAudioCallback)(void* user, int16_t* samples, int frameCount);
// Opens the stream (rate in Hz, 1 or 2 channels), paused. 0, or -1 when no output can be opened
// or one is open already.
int PlatAudioOpen(int rate, int channels, PlatAudioCallback callback, void* user);
void PlatAudioPause(bool pause);  // a paused stream pulls nothing (the device plays silence)
// Closes the stream; when this returns the callback runs no more. Safe when none is open.
void PlatAudioClose();
// The thread that paces the frames tells how much time passed (ms): the headless backend pulls
// that much sound from a running stream (whole frames; fractions carry over, so N ms pulled in
// any steps give N x rate / 1000 frames, rounded down) and keeps it for --audio-out. Nothing on
// the SDL backend, whose device pulls by itself.
void PlatAudioPump(uint32_t ms);

uint32_t PlatTimeMs();  // millisecond clock, wraps at 2^32; compare by unsigned difference
void PlatSleep(uint32_t ms);
// Waits for real even on the thread that owns the virtual clock: for waits on other threads that
// the game's time must not see (shutdown waiting for the sound thread).
void PlatSleepReal(uint32_t ms);
// The calling thread paces the frames: under the virtual clock its sleeps advance the clock.
// Sleeps of other threads wait for real and leave the virtual clock alone.
void PlatSetClockOwner(bool owner);
bool PlatClockIsVirtual();
// True when the calling thread paces the frames under the virtual clock: its sleeps do not wait,
// so work it waits for must be done by itself.
bool PlatSleepAdvancesClock();
void PlatAdvanceClock(uint32_t ms);  // virtual clock only: time passes without a sleep
uint32_t PlatTimerBeginPeriod();     // raises the timer resolution; returns the period used
void PlatTimerEndPeriod(uint32_t period);

struct PlatLocalTime {
  int year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
void PlatGetLocalTime(PlatLocalTime* out);
int64_t PlatCalendarSeconds();  // seconds since 1970 (fixed start under the virtual clock)

// ---------------------------------------------------------------------------------------------
// Threads, events, the engine's lock

struct PlatThread;
struct PlatEvent;
struct PlatLock;
typedef int (*PlatThreadFn)(void* arg);

// Starts a thread. idealProcessor is a scheduling hint only: Linux has no soft preference and a
// hard affinity would pin the thread to a busy core, so it is recorded, not enforced.
PlatThread* PlatStartThread(PlatThreadFn fn, void* arg, int idealProcessor);
int PlatJoinThread(PlatThread* thread);  // waits, frees the record, returns the thread's result
int PlatThreadIdealProcessor(PlatThread* thread);
int PlatProcessorCount();

constexpr uint32_t PLAT_INFINITE = 0xFFFFFFFFu;
PlatEvent* PlatCreateEvent(bool initiallySet);  // auto-reset: a wait that succeeds clears it
void PlatDestroyEvent(PlatEvent* event);
void PlatSetEvent(PlatEvent* event);
void PlatResetEvent(PlatEvent* event);
bool PlatWaitEvent(PlatEvent* event, uint32_t timeoutMs);  // true when signalled

PlatLock* PlatCreateLock();  // recursive, like a critical section
void PlatDestroyLock(PlatLock* lock);
void PlatEnterLock(PlatLock* lock);
void PlatLeaveLock(PlatLock* lock);

// ---------------------------------------------------------------------------------------------
// Processes and instance locks

// Full path of the running engine binary (UTF-8).
std::string PlatExecutablePath();
int PlatProcessId();
// Starts a program with arguments (UTF-8, argv[0] included, null-terminated list); a name
// without a slash is looked up along PATH. The new process is not waited for. Returns its
// process id, or -1.
int PlatStartProcess(const char* programUtf8, const char* const* argv);
// Waits for a process started by PlatStartProcess; returns its exit status or -1.
int PlatWaitProcess(int pid);
// Looks without waiting: 1 when the process has ended (*exitStatus: its status, or -1 when a
// signal ended it; the process is then collected), 0 while it runs, -1 for no such child.
int PlatPollProcess(int pid, int* exitStatus);
// Ends a started process at once (SIGKILL) and collects it. Safe for one that has ended.
void PlatKillProcess(int pid);
// Named shared memory between two programs of this user (the compiler link): an area of fixed
// size that both map. Names are single path components ("QALMIRLink.1234").
struct PlatSharedMemory;
// Creates the named area for this user only (an old area of that name is replaced), `size` bytes
// of zeros mapped for reading and writing. Null on failure.
PlatSharedMemory* PlatCreateSharedMemory(const char* name, size_t size);
// Maps an existing named area at its own size. Null when there is none or it cannot be mapped.
PlatSharedMemory* PlatOpenSharedMemory(const char* name);
uint8_t* PlatSharedMemoryData(PlatSharedMemory* memory);
size_t PlatSharedMemorySize(const PlatSharedMemory* memory);
// Unmaps the area; the creator's close also removes the name. Null is ignored.
void PlatCloseSharedMemory(PlatSharedMemory* memory);
// Lets a started process run on unwatched: its exit is collected in the background.
void PlatReapProcessLater(int pid);
// Whether the file is a program this user may run (a regular file with execute permission).
bool PlatIsProgramFile(const char* nativePath);
// Opens a document, a folder or an address ("https://...") with the desktop's handler for it
// (xdg-open, started with an argument list, never through a shell). Returns the process id of
// the handler (which may end before the document's program does), or -1.
int PlatOpenWithDesktop(const char* nativePathOrAddress);
// The program the desktop opens the file with: the desktop entry that is the default for the
// file's type (the MIME type by its name's extension, from the shared MIME database and the
// mimeapps.list files of the XDG folders), its Exec program found along PATH. A program file is
// its own program. Empty when nothing is associated.
std::string PlatAssociatedProgram(const char* nativePath);

// Named locks between processes (lock files under the runtime folder). With wait set the call
// waits up to waitMs for a holder to let go. *existed tells whether another process holds it.
struct PlatInstanceLock;
PlatInstanceLock* PlatAcquireInstanceLock(const char* name, uint32_t waitMs, bool* existed);
void PlatReleaseInstanceLock(PlatInstanceLock* lock);
// Asks the process holding the instance lock `name` to bring its window of class `name` to the
// front. Returns true when a holder was found and told.
bool PlatActivateInstance(const char* name);

// ---------------------------------------------------------------------------------------------
// Files. Game paths are Shift-JIS with backslashes, relative to a base folder; the resolver
// finds the real file with a case-insensitive match of each component.

// Resolves `sjisPath` under `baseDir` (native UTF-8 folder). Returns 1 when the file or folder
// exists (out = its native path), 0 when it does not (out = the native path it would have, with
// the existing components resolved), -1 when the name cannot be converted.
int PlatResolvePath(const char* baseDir, const char* sjisPath, std::string* out);
// A native path made absolute against the current folder (the file need not exist).
std::string PlatAbsolutePath(const char* nativePath);
// The canonical absolute path of an existing file or folder (links resolved); empty when it
// does not exist.
std::string PlatCanonicalPath(const char* nativePath);
// Makes a folder the current folder of the process. 0 or -1.
int PlatSetCurrentFolder(const char* nativePath);
int PlatReadWholeFile(const char* nativePath, uint8_t** data, size_t* size);  // malloc'd
int PlatWriteWholeFile(const char* nativePath, const void* data, size_t size);
bool PlatFileExists(const char* nativePath);
bool PlatIsDirectory(const char* nativePath);
int64_t PlatFileSize(const char* nativePath);  // -1 when missing
int PlatDeleteFile(const char* nativePath);
// Removes a folder only when it is empty. 0 or -1.
int PlatRemoveEmptyFolder(const char* nativePath);
// Copies a file over `toPath` whole, as PlatReplaceFile writes (a failure leaves the old file);
// the copy streams, so the file need not fit in memory.
// 0, or -1 with errno in *errorNumber (which may be null).
int PlatCopyFile(const char* fromPath, const char* toPath, int* errorNumber);
int PlatCreateDirectory(const char* nativePath);
// Lists a folder in the order the file system gives (no "." or ".."). The callback gets the
// entry name (UTF-8) and whether it is a folder; returning false stops the walk.
int PlatListDirectory(const char* nativePath,
                      bool (*callback)(void* context, const char* name, bool isDirectory),
                      void* context);

// Files opened for positioned reads: no shared file position between threads.
struct PlatFile;
PlatFile* PlatOpenFile(const char* nativePath);
void PlatCloseFile(PlatFile* file);
int64_t PlatFileLength(PlatFile* file);
int64_t PlatReadAt(PlatFile* file, int64_t offset, void* buffer, size_t size);  // bytes read

// Durable writes, for files a crash must never destroy (save data). A failure stores the system's
// error number (errno) in *errorNumber (which may be null).
//
// Replaces (or creates) a file whole: the data goes into a new file beside it (the same name with
// ".tmp" appended), which is flushed to the disk, renamed over the old name and followed by a
// flush of the folder. A crash, a kill or a full disk at any point leaves either the old file or
// the new one complete under the name. 0, or -1 with the old file untouched and no new file left
// (or, when only the last flush of the folder fails, with the new file in place).
int PlatReplaceFile(const char* nativePath, const void* data, size_t size, int* errorNumber);
// Opens an existing file for positioned reads and writes (PlatReadAt works on it). Null on failure.
PlatFile* PlatOpenFileForUpdate(const char* nativePath, int* errorNumber);
// Writes all `size` bytes at `offset` (the file grows as needed). 0, or -1 when not all of them
// could be written (disk full, the process's file-size limit, an I/O error).
int PlatWriteAt(PlatFile* file, int64_t offset, const void* data, size_t size, int* errorNumber);
// Flushes the file's data and size to the disk. 0 or -1.
int PlatSyncFile(PlatFile* file, int* errorNumber);
// Cuts or extends the file to `length` bytes. 0 or -1.
int PlatTruncateFile(PlatFile* file, int64_t length, int* errorNumber);
// Creates a folder with every missing folder above it (like mkdir -p) and flushes the folder that
// holds each new one, so the new names survive a crash. An existing folder is fine. 0 or -1.
int PlatCreateFolders(const char* nativePath, int* errorNumber);

// ---------------------------------------------------------------------------------------------
// Text: Shift-JIS (code page 932) <-> UTF-8. Return false when a character has no form in the
// other encoding (the output then holds what converted, with '?' for the rest).

bool PlatSjisToUtf8(const char* sjis, size_t length, std::string* out);
bool PlatUtf8ToSjis(const char* utf8, size_t length, std::string* out);

// ---------------------------------------------------------------------------------------------
// Folders of the user, system facts

// The user's application-data and documents folders (XDG base directories), each ending in '/'.
void PlatGetUserFolders(std::string* appDataDir, std::string* documentsDir);

// The registry stand-in: a read-only INI-style file (docs/registry.md), by default
// $XDG_CONFIG_HOME/qalmir/registry.ini (~/.config/qalmir/registry.ini without the variable).
// Every query reads it afresh; nothing writes it.
enum PlatRegistryRoot : int {
  PLAT_HKEY_CLASSES_ROOT, PLAT_HKEY_CURRENT_USER, PLAT_HKEY_LOCAL_MACHINE, PLAT_HKEY_USERS,
  PLAT_HKEY_PERFORMANCE_DATA, PLAT_HKEY_CURRENT_CONFIG, PLAT_HKEY_DYN_DATA,
};
// Reads the value `valueName` (null or empty: the key's default value) of the key `subKey`
// (empty: the root key itself) under `root`. Names are Shift-JIS and match with ASCII letters
// folded. The value is copied into `buffer` in Shift-JIS with a terminating NUL; returns its
// length, or -1 when the file, the key or the value is missing, or the value with its NUL needs
// more than `bufferSize` bytes.
int PlatRegistryRead(int root, const char* subKey, const char* valueName, char* buffer,
                     size_t bufferSize);
// The file PlatRegistryRead reads (native path).
std::string PlatRegistryPath();

struct PlatDisplayMode {
  int width, height, bitsPerPixel, refresh;
};
struct PlatRect {
  int left, top, right, bottom;
};
void PlatGetDesktopMode(PlatDisplayMode* out);  // the primary monitor's mode
bool PlatGetWorkArea(PlatRect* out);             // the primary monitor's usable area

// ---------------------------------------------------------------------------------------------
// Monitors, display modes and full screen

constexpr int PLAT_MAX_MONITORS = 16;
// The monitors' rectangles on the desktop (at their current modes), in the system's order, the
// primary first where the system says which it is. Returns how many were written (at least 1:
// without a monitor list the primary screen at (0, 0)). The headless backend has the monitors of
// PlatOptions::monitors, side by side from left to right.
int PlatGetMonitors(PlatRect* out, int max);
// The monitor nearest to the centre of the window's outer rectangle (0 when unknown), and its
// name (UTF-8) when `name` is not null.
int PlatMonitorOfWindow(PlatWindow* window, std::string* name);
// Display mode `index` (0, 1, ...) of a monitor; false past the last. Each width x height x bits
// appears once.
bool PlatGetDisplayMode(int monitor, int index, PlatDisplayMode* out);
// The monitor's mode now (after a switch of PlatEnterFullscreen, the switched mode).
bool PlatGetCurrentDisplayMode(int monitor, PlatDisplayMode* out);
// Makes the window cover the monitor without a frame. With `mode` the monitor first switches to
// a mode of exactly that width, height and bits per pixel; the switch is never stored, and
// PlatLeaveFullscreen, destroying the window or ending the program puts the desktop's mode back.
// Returns 0; -1 when the monitor has no such mode (nothing changed); -2 when the system refused
// the switch (the window is back as it was).
int PlatEnterFullscreen(PlatWindow* window, int monitor, const PlatDisplayMode* mode);
// Back to the desktop's mode and a framed window at the client size and position it had before
// PlatEnterFullscreen. Nothing when the window is not in full screen.
void PlatLeaveFullscreen(PlatWindow* window);
bool PlatIsFullscreen(PlatWindow* window);

// ---------------------------------------------------------------------------------------------
// Window placement, frame, order, shape

// The outer rectangle (frame included) on the desktop.
void PlatGetWindowRect(PlatWindow* window, PlatRect* out);
// Moves the window so that its outer top-left corner is at (x, y); the size stays.
void PlatMoveWindow(PlatWindow* window, int x, int y);
// The frame a window of this style has around its client area: left, top, right and bottom
// thickness (caption included in top). A window without caption and sizing frame has none.
void PlatGetFrameSize(PlatWindow* window, uint32_t style, PlatRect* out);
// Changes the style bits that the desktop shows: WS_CAPTION (a frame with a title bar),
// WS_THICKFRAME (resizable), WS_MAXIMIZEBOX, WS_EX_TOPMOST. The client area keeps its size.
void PlatSetWindowStyle(PlatWindow* window, uint32_t style, uint32_t exStyle);
void PlatGetWindowStyle(PlatWindow* window, uint32_t* style, uint32_t* exStyle);
// Client sizes the user may drag the window to (0: no limit).
void PlatSetClientSizeLimits(PlatWindow* window, int minWidth, int minHeight, int maxWidth,
                             int maxHeight);
// Stacking: PLAT_ORDER_TOP raises the window among normal windows (without taking the focus),
// PLAT_ORDER_TOPMOST keeps it above normal windows, PLAT_ORDER_BOTTOM lowers it below the
// others, PLAT_ORDER_BEHIND puts it just behind `other`. Every order but TOPMOST also ends a
// topmost state. Where the desktop cannot stack windows exactly, as near as it can.
enum : int { PLAT_ORDER_TOP = 0, PLAT_ORDER_TOPMOST = 1, PLAT_ORDER_BOTTOM = 2, PLAT_ORDER_BEHIND = 3 };
void PlatSetWindowOrder(PlatWindow* window, int order, PlatWindow* other);
// The window's place among this program's visible windows from the top (0 = above the others;
// topmost windows first), or -1 when it is hidden or unknown.
int PlatStackIndex(PlatWindow* window);
// Gives the window the keyboard focus and raises it.
void PlatSetForegroundWindow(PlatWindow* window);
// Draws the user's attention to the window (taskbar button): `count` times, `intervalMs` apart.
// Nothing where the desktop has no such thing.
void PlatFlashWindow(PlatWindow* window, int count, int intervalMs);
// Cuts the window to the union of `count` rectangles of its client area (count 0: rectangular
// again). 0, or -1 where the display cannot shape windows (the window stays rectangular).
int PlatSetWindowShape(PlatWindow* window, const PlatRect* rects, int count);
// Whether the window has a shape now (PlatSetWindowShape succeeded with count > 0).
bool PlatHasWindowShape(PlatWindow* window);
// Moves the cursor to a desktop position.
void PlatSetCursorPos(int x, int y);

// ---------------------------------------------------------------------------------------------
// Menus. The engine builds menus item by item; the platform shows one as a window's menu bar or
// as a popup and reports the item chosen. Labels are Shift-JIS; "&" marks the access key of a
// label ("ファイル(&F)" is chosen with Alt+F), "&&" is a plain "&".

struct PlatMenu;
enum : uint32_t { PLAT_MENU_DISABLED = 1, PLAT_MENU_CHECKED = 2, PLAT_MENU_SEPARATOR = 4 };
struct PlatMenuItem {
  uint32_t flags;       // PLAT_MENU_*
  uint32_t id;          // the command identifier (0 for separators and submenu holders)
  std::string label;    // Shift-JIS, with its "&" marks
  PlatMenu* submenu;    // null, or the menu this item opens
};
PlatMenu* PlatCreateMenu();
// Destroys the menu, not its submenus (menus of their own). Safe for null; a window whose bar
// shows it loses its bar, and items of other menus that opened it open nothing from then on.
void PlatDestroyMenu(PlatMenu* menu);
// Appends an item: a text with identifier `id`; a separator (PLAT_MENU_SEPARATOR: label, id and
// submenu ignored, always disabled); or, with `submenu`, a text that opens that menu. 0, or -1
// for a menu or submenu that is not a live menu, or a submenu that holds `menu` itself (a menu
// cannot open itself, directly or further down).
int PlatAppendMenuItem(PlatMenu* menu, uint32_t flags, uint32_t id, const char* labelSjis,
                       PlatMenu* submenu);
int PlatMenuItemCount(PlatMenu* menu);
bool PlatGetMenuItem(PlatMenu* menu, int index, PlatMenuItem* out);
// Shows `menu` as the window's menu bar (null: none). The bar belongs to the window's frame: the
// client area keeps its size below it. Choosing an item posts WM_COMMAND (the id in the low word
// of wParam) to the window. The menu must live while it is shown. The SDL backend draws the bar
// itself above the client area (the frame's top grows by its height).
void PlatSetWindowMenu(PlatWindow* window, PlatMenu* menu);
PlatMenu* PlatGetWindowMenu(PlatWindow* window);
// Shows `menu` as a popup at desktop position (x, y) and waits until the player chooses an item
// (its id) or dismisses the menu (0). The headless backend writes "menu: popup " and the items
// to standard error on one line (`label=id`, "-" separators, "!" disabled, "*" checked,
// `label{...}` submenus; labels in UTF-8 without their "&" marks) and answers with the first
// unused `menu` event of the input replay due by this frame: its id when the menu offers it as
// an enabled item, else 0 (docs/input-replay.md). The SDL backend shows its own popup windows (mouse, arrows,
// Enter, Escape and access keys).
uint32_t PlatTrackPopupMenu(PlatWindow* owner, PlatMenu* menu, int x, int y);

// ---------------------------------------------------------------------------------------------
// Cursor shapes and window icons

enum : int {
  PLAT_CURSOR_ARROW = 0, PLAT_CURSOR_IBEAM, PLAT_CURSOR_WAIT, PLAT_CURSOR_CROSS,
  PLAT_CURSOR_UPARROW, PLAT_CURSOR_SIZENWSE, PLAT_CURSOR_SIZENESW, PLAT_CURSOR_SIZEWE,
  PLAT_CURSOR_SIZENS, PLAT_CURSOR_SIZEALL, PLAT_CURSOR_NO, PLAT_CURSOR_HAND,
  PLAT_CURSOR_APPSTARTING, PLAT_CURSOR_HELP,
};
struct PlatCursor;
// A cursor of a system shape (PLAT_CURSOR_*); null when the desktop has none of that shape.
PlatCursor* PlatCreateSystemCursor(int shape);
// A cursor from a BGRA picture (top-down rows, straight alpha; 1 to 1024 pixels a side) with its
// hot spot inside the picture; null on failure.
PlatCursor* PlatCreateImageCursor(const void* bgra, int width, int height, int strideBytes,
                                  int hotX, int hotY);
// The cursor shown while the mouse is over the window (null: the arrow); shown at once when the
// mouse is there.
void PlatSetWindowCursor(PlatWindow* window, PlatCursor* cursor);
PlatCursor* PlatGetWindowCursor(PlatWindow* window);
// The shape a cursor was made with, or -1 for a picture cursor.
int PlatCursorShape(PlatCursor* cursor);
// Safe for null; windows showing it go back to the arrow.
void PlatDestroyCursor(PlatCursor* cursor);
// The window's icon (title bar, task switcher) from a BGRA picture (1 to 1024 pixels a side; a
// bad picture is ignored); null: the program's own.
void PlatSetWindowIcon(PlatWindow* window, const void* bgra, int width, int height,
                       int strideBytes);

// ---------------------------------------------------------------------------------------------
// The notification-area (tray) icon: one per program, owned by a window. Clicks on it reach that
// window as message PLAT_TRAY_MESSAGE with wParam PLAT_TRAY_ICON_ID and lParam the mouse message
// (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONUP).

constexpr uint32_t PLAT_TRAY_MESSAGE = WM_USER + 10;
constexpr uint32_t PLAT_TRAY_ICON_ID = 123;
// Shows or updates the icon: a 16 x 16 BGRA picture (null: the program's own icon) and a tooltip
// (Shift-JIS). 0 when the desktop shows it; -1 when the desktop has no notification area (the
// icon and its tooltip are kept, and PlatTrayIconShown says true), and -1 with nothing kept when
// `owner` is not a live window. Destroying the owner removes the icon. The SDL backend shows it
// as a StatusNotifierItem on the session D-Bus.
int PlatShowTrayIcon(PlatWindow* owner, const void* bgra16, const char* tooltipSjis);
void PlatRemoveTrayIcon();
bool PlatTrayIconShown();
