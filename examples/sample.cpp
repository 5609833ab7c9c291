// The sample host program: initialises the library, scans the USB bus, opens
// the first camera, initialises it, sets exposure, gain and offset, takes a
// single frame (with its progress on standard error) and a few live frames,
// writes the single frame to a FITS file with the keys capture programs write
// and closes everything, saying what it does. With no camera attached it runs
// against a simulated development device; a camera that is there but may not
// be opened is reported, and nothing is simulated.
#include <fitsio.h>
#include <libusb.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#ifdef ZELVIC_SAMPLE_SIMULATION
#include "simulated_camera.h"
#endif

namespace {

// kNoCamera and kNoAccess are results of Run, not exit statuses. ExitStatus turns both into 1, so
// kNoCamera can share the value 2 with kUsageError, which main returns directly.
constexpr int kNoCamera = 2;
constexpr int kNoAccess = 3;
constexpr int kUsageError = 2;
constexpr int kLiveFrames = 3;

// This is a printf format whose single %s receives argv[0], so a literal percent sign added to the
// text must be doubled.
const char kUsage[] =
    "Usage: %s [options] [FILE.fits]\n"
    "Takes a frame from the first camera on the USB bus and writes it to a FITS file,\n"
    "then a few live frames. Progress goes to standard error.\n"
    "\n"
    "  -o, --output FILE     the FITS file to write (default zelvic_frame.fits)\n"
    "  -e, --exposure SEC    exposure time in seconds (default 0.01)\n"
    "  -g, --gain VALUE      gain (default 20)\n"
    "      --offset VALUE    offset (default: the camera's)\n"
    "      --simulate        use a simulated development camera (builds with the tests)\n"
    "  -h, --help            show this text\n"
    "\n"
    "Exit status: 0 done, 1 failed (or no camera may be opened), 2 usage error.\n";

struct Options {
  std::string path = "zelvic_frame.fits";
  double exposureSec = 0.01;
  double gain = 20;
  // Tells "--offset 0" from no option at all; without the option Run leaves the camera's own
  // offset alone.
  bool setOffset = false;
  double offset = 0;
  bool simulate = false;
  bool help = false;
};

// Parses the command line; false (with the reason in `error`) on a usage error.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  // Set by -o and by a bare file name, but tested only for a bare one: "-o a.fits b.fits" is
  // refused, while a later -o simply replaces the path.
  bool havePath = false;
  // Accepts a text only when strtod consumes all of it, so "10s" fails at the "s". The range test
  // is written negated so that "nan", for which both comparisons are false, is refused too. `out`
  // keeps its default on failure.
  auto number = [&](const char* name, const char* text, double min, double max, double& out) {
    char* end = nullptr;
    const double v = text != nullptr ? std::strtod(text, &end) : NAN;
    if (text == nullptr || *text == 0 || *end != 0 || !(v >= min && v <= max)) {
      error = std::string("invalid value for ") + name + ": '" + (text != nullptr ? text : "") + "'";
      return false;
    }
    out = v;
    return true;
  };
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    std::string value;
    const size_t eq = arg.find('=');
    // Only long options are split at "=": "--gain=5" gives the name "--gain", whereas "-g=5" stays
    // whole and ends as an unknown option. A bare "a=b.fits" remains a file name.
    const std::string name = arg.compare(0, 2, "--") == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
    // Fetches the option's value from behind the "=" or else from the next argument, which it
    // consumes by advancing i. The next argument is taken even when it starts with a dash, so "-e
    // -1" reaches the range check. `out` may point into `value`, which lives for this iteration
    // only; whatever is kept must be copied.
    auto take = [&](const char*& out) {
      if (eq != std::string::npos && name != arg) {
        value = arg.substr(eq + 1);
        out = value.c_str();
      } else if (i + 1 < argc) {
        out = argv[++i];
      } else {
        error = "option " + name + " needs a value";
        return false;
      }
      return true;
    };
    const char* v = nullptr;
    if (name == "-h" || name == "--help") {
      o.help = true;
    } else if (name == "--simulate") {
      o.simulate = true;
    } else if (name == "-o" || name == "--output") {
      if (!take(v)) return false;
      if (*v == 0) {
        error = "empty output file name";
        return false;
      }
      o.path = v;
      havePath = true;
    } else if (name == "-e" || name == "--exposure") {
      if (!take(v) || !number("the exposure", v, 0, 3600, o.exposureSec)) return false;
    } else if (name == "-g" || name == "--gain") {
      if (!take(v) || !number("the gain", v, 0, 1e6, o.gain)) return false;
    } else if (name == "--offset") {
      if (!take(v) || !number("the offset", v, 0, 1e6, o.offset)) return false;
      o.setOffset = true;
    } else if (name.size() > 1 && name[0] == '-') {
      // A lone "-" does not get here: the length test lets it through as a file name.
      error = "unknown option " + name;
      return false;
    } else if (havePath) {
      error = "more than one output file: " + arg;
      return false;
    } else {
      o.path = arg;
      havePath = true;
    }
  }
  return true;
}

// The caller sizes `data` before a read; the library's frame calls fill in the other fields.
// Samples are interleaved by channel, and 16-bit ones have their low byte first.
struct Frame {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  std::vector<uint8_t> data;
};

// What the FITS header says about the frame and the camera.
struct Header {
  std::string instrument;
  std::string dateObs;  // UTC start of the exposure
  double exposureSec = 0, gain = 0, offset = 0;
  bool hasTemperature = false;
  double temperature = 0;
  // WriteFits multiplies the pixel size by this, so a bin of 2 with pixels of 3.5 um would be
  // written as 7 um. Run leaves it at 1.
  uint32_t bin = 1;
  double pixelw = 0, pixelh = 0;  // um
  const char* bayer = nullptr;    // raw colour frames
};

std::string UtcNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm utc{};
  gmtime_r(&tv.tv_sec, &utc);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. Milliseconds are cut, not
  // rounded: 999999 us gives .999 and can't spill into the next second.
  char text[40];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
           utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return text;
}

// The camera's Bayer code (IsZELVICControlAvailable of CAM_BAYERPATTERN) as
// the colours of the top-left 2 x 2 cell, rows top-down.
const char* BayerName(int32_t code) {
  switch (code) {
    case 1: return "GRBG";
    case 2: return "GBRG";
    case 3: return "RGGB";
    case 4: return "BGGR";
    // Null for any other code makes WriteFits leave BAYERPAT out.
    default: return nullptr;
  }
}

// Writes the frame as a FITS image: 8- or 16-bit samples (unsigned), one
// plane per channel, rows top-down.
bool WriteFits(const std::string& path, const Frame& f, const Header& hd) {
  fitsfile* fits = nullptr;
  // CFITSIO calls share this status and do nothing once it is non-zero, so the first error sticks
  // and one test after the close covers the whole sequence.
  int status = 0;
  const std::string name = "!" + path;  // replace an older file
  long axes[3] = {static_cast<long>(f.w), static_cast<long>(f.h), static_cast<long>(f.channels)};
  fits_create_file(&fits, name.c_str(), &status);
  // Any depth other than 8 is written as 16 bits. A one-channel frame gets two axes, and the third
  // entry of `axes` is then not read.
  fits_create_img(fits, f.bpp == 8 ? BYTE_IMG : USHORT_IMG, f.channels == 1 ? 2 : 3, axes, &status);
  auto text = [&](const char* key, const std::string& value, const char* comment) {
    // fits_update_key takes a non-const pointer, so it gets a writable copy with its own
    // terminating zero.
    std::vector<char> v(value.begin(), value.end());
    v.push_back(0);
    fits_update_key(fits, TSTRING, key, v.data(), comment, &status);
  };
  auto number = [&](const char* key, double value, const char* comment) {
    fits_update_key(fits, TDOUBLE, key, &value, comment, &status);
  };
  auto whole = [&](const char* key, uint32_t value, const char* comment) {
    // TLONG makes CFITSIO read a long through the pointer, so passing the address of the 32-bit
    // value itself would be wrong where long is wider.
    long v = static_cast<long>(value);
    fits_update_key(fits, TLONG, key, &v, comment, &status);
  };
  text("INSTRUME", hd.instrument, "camera model");
  text("DATE-OBS", hd.dateObs, "UTC start of the exposure");
  number("EXPTIME", hd.exposureSec, "exposure time in seconds");
  number("GAIN", hd.gain, "camera gain setting");
  number("OFFSET", hd.offset, "camera offset setting");
  if (hd.hasTemperature) number("CCD-TEMP", hd.temperature, "sensor temperature in degrees C");
  whole("XBINNING", hd.bin, "binning factor in x");
  whole("YBINNING", hd.bin, "binning factor in y");
  number("XPIXSZ", hd.pixelw * hd.bin, "pixel width in microns, binning included");
  number("YPIXSZ", hd.pixelh * hd.bin, "pixel height in microns, binning included");
  // A frame of three channels is no longer a mosaic, so the key would mislead readers into
  // debayering it again.
  if (hd.bayer != nullptr && f.channels == 1) text("BAYERPAT", hd.bayer, "colours of the top-left 2x2 pixels");
  text("ROWORDER", "TOP-DOWN", "the first row is the top of the image");
  const size_t pixels = static_cast<size_t>(f.w) * f.h;
  for (uint32_t c = 0; c < f.channels && status == 0; c++) {
    // The library interleaves channels; FITS keeps them as planes.
    const long first[3] = {1, 1, static_cast<long>(c + 1)};
    if (f.bpp == 8) {
      std::vector<uint8_t> plane(pixels);
      for (size_t i = 0; i < pixels; i++) plane[i] = f.data[i * f.channels + c];
      fits_write_pix(fits, TBYTE, const_cast<long*>(first), static_cast<LONGLONG>(pixels), plane.data(), &status);
    } else {
      std::vector<uint16_t> plane(pixels);
      for (size_t i = 0; i < pixels; i++) {
        // Byte position of the sample: for pixel 2, channel 1 of 3 it is 2 * (2 * 3 + 1) = 14, so
        // bytes 14 (low) and 15 (high) are joined.
        const size_t at = 2 * (i * f.channels + c);
        plane[i] = static_cast<uint16_t>(f.data[at] | (f.data[at + 1] << 8));
      }
      fits_write_pix(fits, TUSHORT, const_cast<long*>(first), static_cast<LONGLONG>(pixels), plane.data(), &status);
    }
  }
  fits_close_file(fits, &status);
  if (status != 0) fits_report_error(stderr, status);
  return status == 0;
}

// Reports the exposure and the read-out on standard error while the frame is
// taken: on one line on a terminal, else a line per tenth.
class Progress {
 public:
  explicit Progress(void* camera) : camera_(camera), tty_(isatty(STDERR_FILENO) != 0), thread_([this] { Run(); }) {}
  ~Progress() {
    // The join must come before shown_ is read, as that field is a plain bool written by the
    // thread. The newline ends the line that Show keeps rewriting on a terminal.
    done_ = true;
    thread_.join();
    if (tty_ && shown_) std::fputs("\n", stderr);
  }

 private:
  void Run() {
    // One look after the frame came too, so that the end of the read-out shows.
    for (bool last = false; !last;) {
      // Sampled before the camera is asked: a stop raised during the queries costs one more pass,
      // which still shows the final values.
      last = done_;
      const uint32_t left = GetZELVICExposureRemaining(camera_);
      const double read = GetZELVICReadingProgress(camera_);
      // Read-out wins over the remaining exposure when both are non-zero.
      if (read > 0) {
        Show("Reading the frame", static_cast<int>(read), "% read");
      } else if (left > 0) {
        Show("Exposing", static_cast<int>(left), "% to go");
      }
      if (!last) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  void Show(const char* phase, int percent, const char* unit) {
    // Compares pointers, not text. That works because Run passes each phase as a literal from a
    // single place.
    const bool newPhase = phase != phase_;
    // A terminal line is redrawn at any change. Otherwise a move of 10 or more is needed in either
    // direction: after 0, a 9 is silent and a 12 prints. Reaching 100 prints even from 95.
    const bool step = tty_ ? percent != percent_ : std::abs(percent - percent_) >= 10 || (percent == 100 && percent_ != 100);
    if (!newPhase && !step) return;
    phase_ = phase;
    percent_ = percent;
    shown_ = true;
    if (tty_) {
      // The carriage return goes back to the line's start and the escape sequence erases what a
      // longer earlier text left behind.
      std::fprintf(stderr, "\r%s: %3d%s\033[K", phase, percent, unit);
    } else {
      std::fprintf(stderr, "%s: %d%s\n", phase, percent, unit);
    }
  }

  void* camera_;
  const bool tty_;
  // The only field that both threads touch while the polling runs, hence atomic; phase_, percent_
  // and shown_ belong to the polling thread until the join.
  std::atomic<bool> done_{false};
  const char* phase_ = nullptr;
  int percent_ = -1;
  bool shown_ = false;
  // Must stay the last member: members are initialised in declaration order, and the thread uses
  // the others as soon as it starts.
  std::thread thread_;
};

// Live frames come as the camera sends them: wait a while for each.
int32_t NextLiveFrame(void* camera, Frame& f) {
  // The limit holds for one frame, not for the series. The camera is asked at least once, and on a
  // timeout its last non-zero answer is returned.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int32_t r;
  while ((r = GetZELVICLiveFrame(camera, &f.w, &f.h, &f.bpp, &f.channels, f.data.data())) != 0 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return r;
}

// The maker's devices: its two vendor ids, and the two cameras that enumerate
// with the controller maker's.
bool MakersDevice(const libusb_device_descriptor& d) {
  return d.idVendor == 0x1618 || d.idVendor == 0x16C0 ||
         (d.idVendor == 0x04B4 && (d.idProduct == 0x00F1 || d.idProduct == 0x8614));
}

// After a scan that found nothing: a device of the maker's that this user
// may not open (its node belongs to root). Says so; true when there is one.
bool ReportCameraWithoutAccess() {
  // A context of its own keeps this look at the bus apart from the library's use of libusb.
  libusb_context* ctx = nullptr;
  if (libusb_init(&ctx) != 0) return false;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(ctx, &list);
  bool found = false;
  for (ssize_t i = 0; i < n; i++) {
    libusb_device_descriptor d;
    if (libusb_get_device_descriptor(list[i], &d) != 0 || !MakersDevice(d)) continue;
    libusb_device_handle* h = nullptr;
    const int r = libusb_open(list[i], &h);
    // Only a refusal for lack of rights counts as found. A device that opens is closed again, and
    // other errors are passed over.
    if (r == 0) {
      libusb_close(h);
    } else if (r == LIBUSB_ERROR_ACCESS) {
      std::printf("A camera (%04x:%04x) is on bus %03u, address %03u, but this user may not open it.\n"
                  "Install the library's udev rules (60-zelvic.rules, see the README), plug the camera in again\n"
                  "and retry, or run as root.\n",
                  d.idVendor, d.idProduct, libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
      found = true;
    }
  }
  // A negative n means that no list was made. The 1 also drops the list's reference to each
  // device.
  if (n >= 0) libusb_free_device_list(list, 1);
  libusb_exit(ctx);
  return found;
}

int Run(const Options& o) {
  // Returns 0, 1, kNoCamera or kNoAccess. Only kNoCamera lets main fall back to the simulation, so
  // it must not stand for other failures.
  EnableZELVICMessage(0);  // the library's own log; this program says what it does
  SetZELVICAutoDetectCamera(0);
  std::printf("Initialising the library\n");
  if (InitZELVICResource() != 0) {
    std::printf("  failed\n");
    return 1;
  }
  const uint32_t found = ScanZELVIC();
  // 0xFFFFFFFF is the scan's failure answer; it is shown as 0 cameras and handled below like an
  // empty bus.
  std::printf("Scanning the USB bus: %u camera(s)\n", found == 0xFFFFFFFFu ? 0 : found);
  char id[64] = {0};
  if (found == 0 || found == 0xFFFFFFFFu || GetZELVICId(0, id) != 0) {
    ReleaseZELVICResource();
    return ReportCameraWithoutAccess() ? kNoAccess : kNoCamera;
  }
  std::printf("Opening %s\n", id);
  void* camera = OpenZELVIC(id);
  if (camera == nullptr) {
    std::printf("  the camera could not be opened\n");
    return 1;
  }
  std::printf("Initialising the camera\n");
  InitZELVIC(camera);
  Header header;
  char model[64] = {0};
  header.instrument = GetZELVICModel(id, model) == 0 ? model : id;
  double chipw = 0, chiph = 0;
  uint32_t imagew = 0, imageh = 0, bits = 0;
  GetZELVICChipInfo(camera, &chipw, &chiph, &imagew, &imageh, &header.pixelw, &header.pixelh, &bits);
  std::printf("  sensor %u x %u pixels of %.2f um, %.1f x %.1f mm, %u bits\n", imagew, imageh, header.pixelw, chipw,
              chiph, bits);
  header.bayer = BayerName(IsZELVICControlAvailable(camera, CAM_BAYERPATTERN));

  const double exposureUs = o.exposureSec * 1e6;
  std::printf("Setting the exposure to %.0f us and the gain to %g\n", exposureUs, o.gain);
  // A refused setting is only reported and the run goes on; the header values are therefore read
  // back from the camera below.
  if (SetZELVICParam(camera, CONTROL_EXPOSETIME, exposureUs) != 0) std::printf("  exposure refused\n");
  if (SetZELVICParam(camera, CONTROL_GAIN, o.gain) != 0) std::printf("  gain refused\n");
  if (o.setOffset) {
    std::printf("Setting the offset to %g\n", o.offset);
    if (SetZELVICParam(camera, CONTROL_OFFSET, o.offset) != 0) std::printf("  offset refused\n");
  }
  // The header says what the camera took, where it answers.
  auto taken = [camera](CONTROL_ID id, double asked) {
    const double v = GetZELVICParam(camera, id);
    // An exposure read back as 10000 becomes 0.01 s in the header, while 4294967295 gives the
    // value asked for. For an offset that was not given, that fallback is 0.
    return v >= 4294967295.0 ? asked : v;  // "no value"
  };
  header.exposureSec = taken(CONTROL_EXPOSETIME, exposureUs) / 1e6;
  header.gain = taken(CONTROL_GAIN, o.gain);
  header.offset = taken(CONTROL_OFFSET, o.offset);

  int result = 0;
  Frame frame;
  frame.data.resize(GetZELVICMemLength(camera));
  std::printf("Taking a single frame\n");
  // Progress writes to standard error, so the buffered lines go out first to keep the order when
  // both streams share a destination.
  std::fflush(stdout);
  // Stays -1 when the exposure does not start, which leads to the "no frame came" branch.
  int32_t got = -1;
  // Taken before the start call, since that call may take time of its own.
  header.dateObs = UtcNow();
  {
    // The inner block ends the polling thread before the result is printed and before live mode
    // uses the camera.
    Progress progress(camera);
    const int32_t started = ExpZELVICSingleFrame(camera);
    // ZELVIC_READ_DIRECTLY is a second success code, not an error.
    if (started == 0 || started == ZELVIC_READ_DIRECTLY)
      got = GetZELVICSingleFrame(camera, &frame.w, &frame.h, &frame.bpp, &frame.channels, frame.data.data());
  }
  if (got == 0) {
    if (IsZELVICControlAvailable(camera, CONTROL_COOLTEMP) == 0) {
      header.temperature = GetZELVICParam(camera, CONTROL_COOLTEMP);
      header.hasTemperature = std::fabs(header.temperature) < 1000;  // not the "no value" answer
    }
    std::printf("  %u x %u, %u bits, %u channel(s)\n", frame.w, frame.h, frame.bpp, frame.channels);
    std::printf("Writing it to %s\n", o.path.c_str());
    // A failed write is remembered in the result, but live mode is still tried.
    if (!WriteFits(o.path, frame, header)) result = 1;
  } else {
    std::printf("  no frame came\n");
    result = 1;
  }

  std::printf("Starting live mode\n");
  if (BeginZELVICLive(camera) == 0) {
    Frame live;
    live.data.resize(frame.data.size());
    for (int i = 1; i <= kLiveFrames; i++) {
      if (NextLiveFrame(camera, live) != 0) {
        std::printf("  live frame %d did not come\n", i);
        result = 1;
        // Leaves only the loop, so live mode is still stopped and the camera closed.
        break;
      }
      std::printf("  live frame %d: %u x %u, %u bits\n", i, live.w, live.h, live.bpp);
    }
    std::printf("Stopping live mode\n");
    StopZELVICLive(camera);
  } else {
    std::printf("  live mode did not start\n");
    result = 1;
  }
  std::printf("Closing the camera and the library\n");
  // The camera goes first, while the library's resources that its handle depends on still exist.
  CloseZELVIC(camera);
  ReleaseZELVICResource();
  ZELVICQuit();
  return result;
}

// The result of Run as the program's exit status.
int ExitStatus(int result) {
  if (result == kNoCamera) std::printf("No camera attached\n");
  return result == kNoCamera || result == kNoAccess ? 1 : result;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!ParseOptions(argc, argv, o, error)) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", argv[0], error.c_str(), argv[0]);
    return kUsageError;
  }
  if (o.help) {
    std::printf(kUsage, argv[0]);
    return 0;
  }
#ifdef ZELVIC_SAMPLE_SIMULATION
  if (o.simulate) {
    if (!sample::UnderUsbPreload()) {
      sample::ReexecWithUsbPreload(argv);
      // Reached only when the re-execution came back, which counts as a failure.
      return 1;
    }
    int result;
    {
      // The simulated device must exist for the whole of Run, including its closing calls, and is
      // gone before the exit status is worked out.
      sample::SimulatedCamera sim;
      std::printf("Running against a simulated development device (%u x %u, 16 bits)\n", sim.width(), sim.height());
      result = Run(o);
    }
    return ExitStatus(result);
  }
  const int result = Run(o);
  // A camera that may not be opened ends here with status 1 instead of being replaced by a
  // simulated one.
  if (result != kNoCamera) return ExitStatus(result);
  std::printf("No camera attached: running against a simulated development device\n");
  // Replacing the process discards what stdio still buffers, so the message must be flushed first.
  std::fflush(stdout);
  std::vector<char*> args(argv, argv + argc);
  static char flag[] = "--simulate";
  // The flag goes in front of the user's options: "sample -g 5" becomes "sample --simulate -g 5".
  // The new process then takes the branch above and can't come back here. The closing null ends
  // the list as exec expects.
  args.insert(args.begin() + 1, flag);
  args.push_back(nullptr);
  sample::ReexecWithUsbPreload(args.data());
  return 1;
#else
  // The option only brings this notice; a real camera is still looked for.
  if (o.simulate) std::printf("This build has no simulated camera (configure with the tests on)\n");
  return ExitStatus(Run(o));
#endif
}
