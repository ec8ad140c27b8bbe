// quorvel-screencapture -x -D DISPLAY -t png PATH
//
// Writes a PNG of one display to PATH and exits with 0. Displays are numbered from 1 in the order
// the program lists its screens: the primary monitor first, then the other monitors in the X
// server's order; without monitors, the whole root window is display 1. Any failure exits with 1
// and one line on stderr, and leaves no file behind: the picture goes to a temporary file in the
// same folder that is renamed to PATH only once it is complete.
//
// Kept lean on purpose (Xlib, no toolkit): it runs between the user's key press and the answer.
// For the same reason the PNG is not compressed: the file lives for a moment in the user's runtime
// folder and is read back at once, where deflating a 4K picture cost about 100 ms on one core.

#include "platform/FastPng.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const programName = "quorvel-screencapture";

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(1);
}

struct Area
{
    int x, y, width, height;
};

// The displays in the program's order: primary first, then the others as the server lists them.
std::vector<Area> displays(Display *display, Window root)
{
    std::vector<Area> areas;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor)
        && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo *monitors = XRRGetMonitors(display, root, True, &count);
        if (monitors) {
            for (int pass = 0; pass < 2; ++pass) {
                for (int i = 0; i < count; ++i) {
                    const bool primary = monitors[i].primary;
                    if ((pass == 0) == primary)
                        areas.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
                }
            }
            XRRFreeMonitors(monitors);
        }
    }
    if (areas.empty()) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, root, &attributes))
            fail("cannot read the size of the screen");
        areas.push_back({0, 0, attributes.width, attributes.height});
    }
    return areas;
}

bool attachFailed = false;
int noteAttachFailure(Display *, XErrorEvent *)
{
    attachFailed = true;
    return 0;
}

// Shared memory avoids copying the picture through the socket (about 2 ms instead of 60 ms for a
// 1920 × 1080 display); it is unavailable on remote displays, where the plain request serves.
XImage *grabShared(Display *display, Window root, const Area &area, XShmSegmentInfo *segment)
{
    if (!XShmQueryExtension(display))
        return nullptr;
    const int screen = DefaultScreen(display);
    XImage *image = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                                    ZPixmap, nullptr, segment, unsigned(area.width), unsigned(area.height));
    if (!image)
        return nullptr;
    segment->shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (segment->shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    segment->shmaddr = image->data = static_cast<char *>(shmat(segment->shmid, nullptr, 0));
    segment->readOnly = False;
    // Removed now, the segment goes away with the last detach even if this process dies.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (segment->shmaddr == reinterpret_cast<char *>(-1)) {
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    XErrorHandler previous = XSetErrorHandler(noteAttachFailure);
    const bool attached = XShmAttach(display, segment);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!attached || attachFailed) {
        shmdt(segment->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    if (!XShmGetImage(display, root, image, area.x, area.y, AllPlanes)) {
        XShmDetach(display, segment);
        shmdt(segment->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    // One call maps every page of the picture into this process: touched one by one, the 8,000
    // pages of a 4K picture cost more than its encoding on the virtual machines we measured.
    madvise(segment->shmaddr, std::size_t(image->bytes_per_line) * image->height, MADV_POPULATE_READ);
    return image;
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

// Writes the picture; the common 32-bit little-endian layout goes straight to the encoder.
bool writePng(XImage *image, std::FILE *file)
{
    const bool bgrx = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000
                      && image->green_mask == 0xff00 && image->blue_mask == 0xff;
    if (bgrx)
        return FastPng::encode(reinterpret_cast<const std::uint8_t *>(image->data), image->width, image->height,
                               std::size_t(image->bytes_per_line), FastPng::Layout::bgrx, file, nullptr,
                               FastPng::Compression::none);
    std::vector<std::uint8_t> rgb(std::size_t(image->width) * image->height * 3);
    const int shifts[3] = {shiftOf(image->red_mask), shiftOf(image->green_mask), shiftOf(image->blue_mask)};
    const unsigned long masks[3] = {image->red_mask, image->green_mask, image->blue_mask};
    std::uint8_t *out = rgb.data();
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned long max = masks[c] >> shifts[c];
                *out++ = std::uint8_t(max ? ((pixel & masks[c]) >> shifts[c]) * 255 / max : 0);
            }
        }
    }
    return FastPng::encode(rgb.data(), image->width, image->height, std::size_t(image->width) * 3,
                           FastPng::Layout::rgb, file, nullptr, FastPng::Compression::none);
}

} // namespace

int main(int argc, char *argv[])
{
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
    const Window root = DefaultRootWindow(display);
    const std::vector<Area> areas = displays(display, root);
    if (number > long(areas.size()))
        fail("no display " + std::to_string(number) + " (there are " + std::to_string(areas.size()) + ")");
    const Area area = areas[std::size_t(number - 1)];

    XShmSegmentInfo segment{};
    XImage *image = grabShared(display, root, area, &segment);
    const bool shared = image != nullptr;
    if (!image)
        image = XGetImage(display, root, area.x, area.y, unsigned(area.width), unsigned(area.height), AllPlanes,
                          ZPixmap);
    if (!image)
        fail("cannot read the screen");

    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data()); // mode 600
    if (fd < 0)
        fail("cannot write " + path + ": " + std::strerror(errno));
    std::FILE *file = fdopen(fd, "wb");
    // A few large writes instead of thousands of small ones.
    if (file)
        std::setvbuf(file, nullptr, _IOFBF, std::size_t(1) << 20);
    bool written = file && writePng(image, file);
    if (file)
        written = (std::fclose(file) == 0) && written;
    else
        close(fd);
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        fail("cannot write " + path + (error ? std::string(": ") + std::strerror(error) : std::string()));
    }

    if (shared) {
        XShmDetach(display, &segment);
        shmdt(segment.shmaddr);
        image->data = nullptr;
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
