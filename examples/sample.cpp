// The sample host program: initialises the library, scans the USB bus, opens
// the first camera, initialises it, sets exposure and gain, takes a single
// frame and a few live frames, writes the single frame to a FITS file and
// closes everything, saying what it does. With no camera attached it runs
// against a simulated development device.
//
//   zelvic_sample [--simulate] [file.fits]
#include <fitsio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZELVICSDK.h"
#ifdef ZELVIC_SAMPLE_SIMULATION
#include "simulated_camera.h"
#endif

namespace {

constexpr int kNoCamera = 2;
constexpr int kLiveFrames = 3;

struct Frame {
  uint32_t w = 0, h = 0, bpp = 0, channels = 0;
  std::vector<uint8_t> data;
};

// Writes the frame as a FITS image: 8- or 16-bit samples (unsigned), one
// plane per channel.
bool WriteFits(const std::string& path, const Frame& f, const char* camera, double exposureUs, double gain) {
  fitsfile* fits = nullptr;
  int status = 0;
  const std::string name = "!" + path;  // replace an older file
  long axes[3] = {static_cast<long>(f.w), static_cast<long>(f.h), static_cast<long>(f.channels)};
  fits_create_file(&fits, name.c_str(), &status);
  fits_create_img(fits, f.bpp == 8 ? BYTE_IMG : USHORT_IMG, f.channels == 1 ? 2 : 3, axes, &status);
  char instrument[72];
  snprintf(instrument, sizeof instrument, "%s", camera);
  double exposure = exposureUs / 1e6;
  fits_update_key(fits, TSTRING, "INSTRUME", instrument, "camera id", &status);
  fits_update_key(fits, TDOUBLE, "EXPTIME", &exposure, "exposure time in seconds", &status);
  fits_update_key(fits, TDOUBLE, "GAIN", &gain, "camera gain setting", &status);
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

// Live frames come as the camera sends them: wait a while for each.
int32_t NextLiveFrame(void* camera, Frame& f) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int32_t r;
  while ((r = GetZELVICLiveFrame(camera, &f.w, &f.h, &f.bpp, &f.channels, f.data.data())) != 0 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return r;
}

int Run(const std::string& path) {
  EnableZELVICMessage(0);  // the library's own log; this program says what it does
  SetZELVICAutoDetectCamera(0);
  std::printf("Initialising the library\n");
  if (InitZELVICResource() != 0) {
    std::printf("  failed\n");
    return 1;
  }
  const uint32_t found = ScanZELVIC();
  std::printf("Scanning the USB bus: %u camera(s)\n", found == 0xFFFFFFFFu ? 0 : found);
  char id[64] = {0};
  if (found == 0 || found == 0xFFFFFFFFu || GetZELVICId(0, id) != 0) {
    ReleaseZELVICResource();
    return kNoCamera;
  }
  std::printf("Opening %s\n", id);
  void* camera = OpenZELVIC(id);
  if (camera == nullptr) {
    std::printf("  the camera could not be opened\n");
    return 1;
  }
  std::printf("Initialising the camera\n");
  InitZELVIC(camera);
  double chipw = 0, chiph = 0, pixelw = 0, pixelh = 0;
  uint32_t imagew = 0, imageh = 0, bits = 0;
  GetZELVICChipInfo(camera, &chipw, &chiph, &imagew, &imageh, &pixelw, &pixelh, &bits);
  std::printf("  sensor %u x %u pixels of %.2f um, %.1f x %.1f mm, %u bits\n", imagew, imageh, pixelw, chipw, chiph,
              bits);

  const double exposureUs = 10000, gain = 20;
  std::printf("Setting the exposure to %.0f us and the gain to %.0f\n", exposureUs, gain);
  if (SetZELVICParam(camera, CONTROL_EXPOSETIME, exposureUs) != 0) std::printf("  exposure refused\n");
  if (SetZELVICParam(camera, CONTROL_GAIN, gain) != 0) std::printf("  gain refused\n");

  int result = 0;
  Frame frame;
  frame.data.resize(GetZELVICMemLength(camera));
  std::printf("Taking a single frame\n");
  const int32_t started = ExpZELVICSingleFrame(camera);
  if ((started == 0 || started == ZELVIC_READ_DIRECTLY) &&
      GetZELVICSingleFrame(camera, &frame.w, &frame.h, &frame.bpp, &frame.channels, frame.data.data()) == 0) {
    std::printf("  %u x %u, %u bits, %u channel(s)\n", frame.w, frame.h, frame.bpp, frame.channels);
    std::printf("Writing it to %s\n", path.c_str());
    if (!WriteFits(path, frame, id, exposureUs, gain)) result = 1;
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
  CloseZELVIC(camera);
  ReleaseZELVICResource();
  ZELVICQuit();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  bool simulate = false;
  std::string path = "zelvic_frame.fits";
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--simulate") == 0) {
      simulate = true;
    } else {
      path = argv[i];
    }
  }
#ifdef ZELVIC_SAMPLE_SIMULATION
  if (simulate) {
    if (!sample::UnderUsbPreload()) {
      sample::ReexecWithUsbPreload(argv);
      return 1;
    }
    int result;
    {
      sample::SimulatedCamera sim;
      std::printf("Running against a simulated development device (%u x %u, 16 bits)\n", sim.width(), sim.height());
      result = Run(path);
    }
    return result == kNoCamera ? 1 : result;
  }
  const int result = Run(path);
  if (result != kNoCamera) return result;
  std::printf("No camera attached: running against a simulated development device\n");
  std::fflush(stdout);
  std::vector<char*> args(argv, argv + argc);
  static char flag[] = "--simulate";
  args.insert(args.begin() + 1, flag);
  args.push_back(nullptr);
  sample::ReexecWithUsbPreload(args.data());
  return 1;
#else
  if (simulate) std::printf("This build has no simulated camera (configure with the tests on)\n");
  const int result = Run(path);
  if (result == kNoCamera) std::printf("No camera attached\n");
  return result == kNoCamera ? 1 : result;
#endif
}
