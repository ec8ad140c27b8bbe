// quorvel-screencapture -x -D DISPLAY -t png PATH
//
// Writes a PNG of one display to PATH and exits with 0. Displays are numbered from 1 in the order
// the program lists its screens: the primary monitor of the default X screen first, then every
// other monitor, X screen after X screen in the server's order; an X screen without monitors is one
// display. Any failure exits with 1 and one line on stderr, and leaves no file behind: the picture
// is written to an unnamed file in PATH's folder, which is given its name only once complete. The
// tool ends with the program that started it.
//
// Kept lean on purpose (Xlib, no toolkit): it runs between the user's key press and the answer.
// For the same reason the PNG is not compressed: the file lives for a moment in the user's runtime
// folder and is read back at once, where deflating a 4K picture cost about 100 ms on one core.

#include "platform/FastPng.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const programName = "quorvel-screencapture";

// The screen is read in strips of about this many bytes, each written to the file before the next
// is read. Reading it whole took memory the size of the picture, fresh in every run of the tool
// (and in the X server for the shared segment), and touching that memory page by page cost more
// than all the rest on the virtual machines we measured: at 3840 × 2160, about a second of the
// tool's and 300 ms of the X server's time, against 150 ms and 10 ms in strips. Strips from 128 KB
// to 512 KB measured alike; smaller ones cost more requests, larger ones more fresh memory.
constexpr std::size_t stripBytes = std::size_t(256) << 10;

// The named file being written, for the fallback where the system cannot make an unnamed one: a
// tool ended by a signal removes it on the way out.
char namedTemporary[PATH_MAX];
volatile sig_atomic_t haveNamedTemporary = 0;

[[noreturn]] void onTermination(int)
{
    if (haveNamedTemporary)
        unlink(namedTemporary);
    _exit(1);
}

[[noreturn]] void fail(const std::string &message)
{
    if (haveNamedTemporary)
        unlink(namedTemporary);
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(1);
}

// Ends the tool with the program that started it, so that neither the tool nor its file outlives
// a program that was killed.
void endWithParent()
{
    const pid_t parent = getppid();
    struct sigaction action
    {
    };
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return;
    // The parent may have ended before the request above: the tool then belongs to another process.
    if (getppid() != parent)
        fail("the program that started it has ended");
}

struct Area
{
    int screen; // the X screen
    int x, y, width, height;
};

bool haveMonitors(Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)
           && (major > 1 || (major == 1 && minor >= 5));
}

// The displays in the program's order. Each X screen lists its monitors as the server does; on the
// default X screen the primary monitor, or the first one when none is primary, goes to the front
// of the whole list.
std::vector<Area> displays(Display *display)
{
    std::vector<Area> areas;
    const bool monitors = haveMonitors(display);
    std::size_t primary = 0;
    bool primaryFound = false;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        const Window root = RootWindow(display, screen);
        const std::size_t first = areas.size();
        int count = 0;
        XRRMonitorInfo *list = monitors ? XRRGetMonitors(display, root, True, &count) : nullptr;
        for (int i = 0; i < count; ++i) {
            if (screen == DefaultScreen(display) && (!primaryFound || list[i].primary)) {
                primary = areas.size();
                primaryFound = true;
            }
            areas.push_back({screen, list[i].x, list[i].y, list[i].width, list[i].height});
        }
        if (list)
            XRRFreeMonitors(list);
        if (areas.size() == first) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, root, &attributes))
                fail("cannot read the size of the screen");
            if (screen == DefaultScreen(display)) {
                primary = areas.size();
                primaryFound = true;
            }
            areas.push_back({screen, 0, 0, attributes.width, attributes.height});
        }
    }
    if (primaryFound)
        std::rotate(areas.begin(), areas.begin() + std::ptrdiff_t(primary),
                    areas.begin() + std::ptrdiff_t(primary) + 1);
    return areas;
}

int shiftOf(unsigned long mask)
{
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Hands the screen's rows to the PNG, strip by strip. The common 32-bit little-endian layout goes
// straight to the encoder; any other is turned into RGB first.
class RowSink
{
public:
    RowSink(const XImage &format, const Area &area, std::FILE *file)
        : m_bgrx(format.bits_per_pixel == 32 && format.byte_order == LSBFirst && format.red_mask == 0xff0000
                 && format.green_mask == 0xff00 && format.blue_mask == 0xff),
          m_png(area.width, area.height, m_bgrx ? FastPng::Layout::bgrx : FastPng::Layout::rgb, file, nullptr)
    {
    }

    bool take(XImage *strip, int rows)
    {
        if (m_bgrx)
            return m_png.addRows(reinterpret_cast<const std::uint8_t *>(strip->data), rows,
                                 std::size_t(strip->bytes_per_line));
        m_rgb.resize(std::size_t(strip->width) * 3);
        const unsigned long masks[3] = {strip->red_mask, strip->green_mask, strip->blue_mask};
        const int shifts[3] = {shiftOf(masks[0]), shiftOf(masks[1]), shiftOf(masks[2])};
        for (int y = 0; y < rows; ++y) {
            std::uint8_t *out = m_rgb.data();
            for (int x = 0; x < strip->width; ++x) {
                const unsigned long pixel = XGetPixel(strip, x, y);
                for (int c = 0; c < 3; ++c) {
                    const unsigned long max = masks[c] >> shifts[c];
                    *out++ = std::uint8_t(max ? ((pixel & masks[c]) >> shifts[c]) * 255 / max : 0);
                }
            }
            if (!m_png.addRows(m_rgb.data(), 1, m_rgb.size()))
                return false;
        }
        return true;
    }

    bool finish() { return m_png.finish(); }

private:
    bool m_bgrx;
    FastPng::StoredWriter m_png;
    std::vector<std::uint8_t> m_rgb;
};

int stripRows(const XImage &format)
{
    return int(std::max<std::size_t>(1, stripBytes / std::size_t(std::max(format.bytes_per_line, 1))));
}

bool attachFailed = false;
int noteAttachFailure(Display *, XErrorEvent *)
{
    attachFailed = true;
    return 0;
}

enum class Read { done, failed, unavailable };

// Through one small shared-memory segment, used again for every strip: the picture is copied once,
// by the X server. Unavailable on remote displays, where the plain request serves.
Read readShared(Display *display, const Area &area, const std::function<bool(XImage *, int)> &take)
{
    if (!XShmQueryExtension(display))
        return Read::unavailable;
    XShmSegmentInfo segment{};
    XImage *image = XShmCreateImage(display, DefaultVisual(display, area.screen),
                                    unsigned(DefaultDepth(display, area.screen)), ZPixmap, nullptr, &segment,
                                    unsigned(area.width), 1);
    if (!image)
        return Read::unavailable;
    const int rows = std::min(stripRows(*image), area.height);
    segment.shmid =
        shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(rows), IPC_CREAT | 0600);
    if (segment.shmid < 0) {
        XDestroyImage(image);
        return Read::unavailable;
    }
    segment.shmaddr = image->data = static_cast<char *>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    // Removed now, the segment goes away with the last detach even if this process dies.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (segment.shmaddr == reinterpret_cast<char *>(-1)) {
        image->data = nullptr;
        XDestroyImage(image);
        return Read::unavailable;
    }
    XErrorHandler previous = XSetErrorHandler(noteAttachFailure);
    const bool attached = XShmAttach(display, &segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    Read result = Read::unavailable;
    if (attached && !attachFailed) {
        result = Read::done;
        const Window root = RootWindow(display, area.screen);
        for (int y = 0; y < area.height && result == Read::done; y += rows) {
            image->height = std::min(rows, area.height - y);
            if (!XShmGetImage(display, root, image, area.x, area.y + y, AllPlanes))
                result = y == 0 ? Read::unavailable : Read::failed;
            else if (!take(image, image->height))
                result = Read::failed;
        }
        XShmDetach(display, &segment);
    }
    shmdt(segment.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    return result;
}

Read readPlain(Display *display, const Area &area, const std::function<bool(XImage *, int)> &take)
{
    const Window root = RootWindow(display, area.screen);
    int rows = 1;
    for (int y = 0; y < area.height; y += rows) {
        const int height = std::min(rows, area.height - y);
        XImage *image = XGetImage(display, root, area.x, area.y + y, unsigned(area.width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (!image)
            return Read::failed;
        const bool taken = take(image, height);
        if (y == 0)
            rows = stripRows(*image);
        XDestroyImage(image);
        if (!taken)
            return Read::failed;
    }
    return Read::done;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file for the picture in PATH's folder, mode 600. Unnamed where the system allows it, so that
// nothing is left if the tool is stopped or dies; otherwise named PATH.XXXXXX and removed on failure.
int openOutput(const std::string &path)
{
    const int fd = open(folderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    std::string temporary = path + ".XXXXXX";
    if (temporary.size() >= sizeof namedTemporary) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(namedTemporary, temporary.c_str(), temporary.size() + 1);
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    const int named = mkstemp(namedTemporary);
    haveNamedTemporary = named >= 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return named;
}

// Gives the complete file its name, replacing any file of that name.
bool nameOutput(int fd, const std::string &path)
{
    if (haveNamedTemporary) {
        if (std::rename(namedTemporary, path.c_str()) != 0)
            return false;
        haveNamedTemporary = 0;
        return true;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // Named beside it first, then moved over it: PATH is never seen half-written.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = path + ".";
        for (int i = 0; i < 6; ++i)
            temporary += letters[random() % (sizeof letters - 1)];
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (std::rename(temporary.c_str(), path.c_str()) == 0)
                return true;
            const int error = errno;
            unlink(temporary.c_str());
            errno = error;
            return false;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    endWithParent();
    const char *usage = "usage: quorvel-screencapture -x -D DISPLAY -t png PATH";
    if (argc != 7 || std::strcmp(argv[1], "-x") != 0 || std::strcmp(argv[2], "-D") != 0
        || std::strcmp(argv[4], "-t") != 0 || std::strcmp(argv[5], "png") != 0 || argv[6][0] == '\0')
        fail(usage);
    char *end = nullptr;
    errno = 0;
    const long number = std::strtol(argv[3], &end, 10);
    if (errno != 0 || end == argv[3] || *end != '\0' || number < 1 || argv[3][0] == '+')
        fail(std::string("not a display number: ") + argv[3]);
    const std::string path = argv[6];

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        fail("cannot open the X display");
    const std::vector<Area> areas = displays(display);
    if (number > long(areas.size()))
        fail("no display " + std::to_string(number) + " (there are " + std::to_string(areas.size()) + ")");
    const Area area = areas[std::size_t(number - 1)];

    const int fd = openOutput(path);
    if (fd < 0)
        fail("cannot write " + path + ": " + std::strerror(errno));
    std::FILE *file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        fail("cannot write " + path + ": " + std::strerror(errno));
    }
    // A few large writes instead of thousands of small ones.
    std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 18);

    // The pixel format of the screen, for the encoder: that of an image of the area's visual.
    XImage *format = XCreateImage(display, DefaultVisual(display, area.screen),
                                  unsigned(DefaultDepth(display, area.screen)), ZPixmap, 0, nullptr,
                                  unsigned(area.width), 1, 32, 0);
    if (!format)
        fail("cannot read the screen");
    RowSink sink(*format, area, file);
    XDestroyImage(format);
    const auto take = [&sink](XImage *strip, int rows) { return sink.take(strip, rows); };
    Read read = readShared(display, area, take);
    if (read == Read::unavailable)
        read = readPlain(display, area, take);
    if (read != Read::done)
        fail("cannot read the screen");
    bool written = sink.finish();
    written = std::fflush(file) == 0 && written;
    if (!written || !nameOutput(fd, path)) {
        const int error = errno;
        fail("cannot write " + path + (error ? std::string(": ") + std::strerror(error) : std::string()));
    }
    std::fclose(file);
    XCloseDisplay(display);
    return 0;
}
