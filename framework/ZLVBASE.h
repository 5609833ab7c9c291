// Camera base class: the shared camera state and the virtual operations that
// the SDK reaches every driver through. The SDK depends on the order of the
// virtual operations (two destructor slots, then the 101 operations below in
// declaration order): never reorder, insert or remove one.
#pragma once
#include <libusb.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ZLVCAM.h"

#include "ZELVICSDK.h"  // CONTROL_ID

#define ZLVBASE_GPSARRAY_SIZE 110000
#define ZLVBASE_LUT_SIZE 65536

// The SDK's limit on one frame: a single-frame wait, a frame-memory flush or
// read gives up after it.
constexpr double kZlvFrameLimitMs = 60000.0;
// How long a close or removal waits for a camera's own thread to end.
constexpr double kZlvThreadWaitMs = 10000.0;

// Every operation that takes a handle receives the camera's libusb device
// handle; results are 0 for success and -1 for failure unless noted.
class ZLVBASE : public ZLVCAM {
 public:
  ZLVBASE();
  ~ZLVBASE() override;  // frees the frame buffers

  virtual void InitCmos(void* handle);
  virtual int32_t ConnectCamera(libusb_device* device, void** handle);
  virtual int32_t DisConnectCamera(void* handle);
  virtual int32_t InitRawRoiArray(uint32_t ignored);
  virtual int32_t InitChipRegs(void* handle);
  virtual int32_t ReSetParams2cam(void* handle);
  virtual int32_t SetChipOffset(void* handle, double offset);
  virtual int32_t SetChipExposeTime(void* handle, double us);
  virtual int32_t SetChipGain(void* handle, double gain);
  virtual int32_t SetChipWBRed(void* handle, double red);
  virtual int32_t SetChipWBGreen(void* handle, double green);
  virtual int32_t SetChipWBBlue(void* handle, double blue);
  virtual double GetChipWBRed();
  virtual double GetChipWBBlue();
  virtual double GetChipWBGreen();
  virtual double GetChipExposeTime();
  virtual double GetChipGain();
  virtual double GetChipOffset();
  virtual double GetChipSpeed();
  virtual double GetChipUSBTraffic();
  virtual double GetChipBitsMode();
  virtual double GetChipChannels();
  virtual double GetChipCoolTemp(void* handle);
  virtual double GetChipCoolPWM();
  virtual double GetChipCoolTarpgetTemp();
  virtual int32_t GetControlMinMaxStepValue(CONTROL_ID id, double* min, double* max, double* step);
  virtual int32_t CorrectWH(uint32_t* w, uint32_t* h);
  virtual int32_t SetChipResolution(void* handle, uint32_t x, uint32_t y, uint32_t xsize, uint32_t ysize);
  // May return ZELVIC_READ_DIRECTLY (0x2001): the frame comes from the running stream.
  virtual int32_t BeginSingleExposure(void* handle);
  virtual int32_t CancelExposing(void* handle);
  virtual int32_t CancelExposingAndReadout(void* handle);
  virtual int32_t BeginLiveExposure(void* handle);
  virtual int32_t StopLiveExposure(void* handle);
  virtual int32_t SetChipUSBTraffic(void* handle, uint32_t traffic);
  virtual int32_t DeChipRowNoise(void* handle, uint32_t on);
  // Bytes one frame buffer needs.
  virtual uint32_t GetChipMemoryLength();
  virtual int32_t IsSupportHighSpeed();
  // 0 when the camera has the control (for CAM_BAYERPATTERN, the Bayer code).
  virtual int32_t IsChipHasFunction(CONTROL_ID id);
  virtual int32_t SetChipCoolPWM(void* handle, double pwm);
  virtual int32_t AutoTempControl(void* handle, double target);
  virtual int32_t SetChipSpeed(void* handle, uint32_t speed);
  virtual int32_t SetChipBitsMode(void* handle, uint32_t bits);
  virtual int32_t SetChipChannels(void* handle, uint32_t channels);
  virtual int32_t SetChipBinMode(void* handle, uint32_t wbin, uint32_t hbin);
  virtual void ConvertDataBIN11(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip);
  virtual void ConvertDataBIN22(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip);
  virtual void ConvertDataBIN33(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip);
  virtual void ConvertDataBIN44(uint8_t* data, uint32_t w, uint32_t h, uint16_t skip);
  virtual int32_t Send2GuiderPort(void* handle, uint32_t direction, uint16_t ms);
  virtual int32_t SetFocusSetting(void* handle, uint32_t x, uint32_t y);
  virtual int32_t StopRemainingTimesCount(void* handle);
  // Remaining exposure in percent.
  virtual uint32_t ExposureRemaining(void* handle);
  virtual int32_t SetRemainingExposeTime(void* handle, double us);
  virtual int32_t StartRemainingTimesCount(void* handle);
  virtual int32_t SetStreamMode(void* handle, uint8_t mode);
  virtual int32_t SetInterCamSerialParam(void* handle, uint32_t param);
  virtual int32_t InterCamSerialTX(void* handle, char* data, uint32_t length);
  virtual int32_t InterCamSerialRX(void* handle, char* data);
  virtual int32_t Send2OledFast(void* handle, uint8_t* frame);
  virtual int32_t InterCamOledOnOff(void* handle, uint8_t on);
  virtual int32_t SetInterCamOledBrightness(void* handle, uint8_t brightness);
  virtual int32_t SendFourLine2InterCamOled(void* handle, char* line1, char* line2, char* line3, char* line4);
  virtual int32_t SendTwoLine2InterCamOled(void* handle, char* line1, char* line2);
  virtual int32_t SendOneLine2InterCamOled(void* handle, char* line);
  virtual int32_t GetCameraStatus(void* handle, uint8_t* status);
  virtual int32_t SendOrder2CFW(void* handle, char* order, uint32_t length);
  virtual int32_t GetCFWStatus(void* handle, char* status);
  virtual uint32_t GetCFWSlotsNum(void* handle);
  virtual int32_t IsCFWPlugged(void* handle);
  virtual int32_t ControlShutter(void* handle, uint8_t state);
  virtual int32_t GetShutterStatus(void* handle);
  virtual int32_t GetHumidity(void* handle, double* humidity);
  virtual double GetChipHumidity(void* handle);
  virtual int32_t SetTrigerFunction(void* handle, bool on);
  virtual int32_t I2C_Write(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length);
  virtual int32_t I2C_Read(void* handle, uint8_t a, uint16_t b, uint16_t c, uint8_t* data, uint16_t length);
  virtual int32_t SetFineTone(void* handle, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  virtual int32_t ReservedFunction(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint8_t* data);
  virtual int32_t IsExposing(void* handle);
  // Applies the live settings that changed.
  virtual void UpdateParameters(void* handle);
  // Firmware date into a buffer of at least 10 bytes.
  virtual int32_t GetFWVersion(void* handle, uint8_t* buffer);
  virtual int32_t SetGuideModeOnOff(void* handle, double on);
  virtual uint32_t GeDDRBufferThreshold();
  virtual int32_t SetDarkGenerateOnOff(void* handle, double on);
  virtual int32_t GetNumberOfReadModes(void* handle, uint32_t* n);
  virtual int32_t GetReadModeResolution(void* handle, uint32_t mode, uint32_t* w, uint32_t* h);
  virtual int32_t GetReadModeName(void* handle, uint32_t mode, char* name);
  virtual int32_t SetReadMode(void* handle, uint32_t mode);
  virtual int32_t GetReadMode(void* handle, uint32_t* mode);
  // Percent of the frame read.
  virtual double GetReadingProgress(void* handle);
  virtual int32_t GetLiveFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                               uint8_t* buffer);
  virtual int32_t GetSingleFrame(void* handle, uint32_t* w, uint32_t* h, uint32_t* bpp, uint32_t* channels,
                                 uint8_t* buffer);
  virtual int32_t BurstModeStart(void* handle, uint16_t v);
  virtual int32_t BurstModeEnd(void* handle, uint16_t v);
  virtual int32_t EnableBurstCountFun(void* handle, bool on);
  virtual int32_t EnableBurstMode(void* handle, bool on);
  virtual int32_t ResetFrameCounter(void* handle);
  virtual int32_t SetBurstIDLE(void* handle);
  virtual int32_t ReleaseBurstIDLE(void* handle);
  virtual double GetDDR(void* handle);
  virtual int32_t SetDDR(void* handle, double on);

  // --- cooler regulation (defined with the cooler loop) ---
  int32_t SetPIDParas(void* handle, double P, double I, double D);
  // Reads the cooler status block; temp and pwm are meaningful only for 0.
  int32_t GetTempAndPwm(void* handle, double& temp, double& pwm);
  // One tick of the software regulation loop.
  void ControlCamTemp(void* handle, double maxPWM);
  // The same tick that keeps off the camera during a frame read-out and sets
  // `busy` around its I/O; the read phase also takes the humidity word.
  void ControlCamTempOutsideReadout(void* handle, double maxPWM, std::atomic<uint32_t>& busy);
  // The PID step of the tick: the new drive, sent.
  void PidStep(void* handle, double maxPWM);

  // --- settings and getters the C interface calls directly ---
  // The image adjustments rebuild the brightness/contrast/gamma table.
  int32_t SetBrightness(void* handle, double v);
  int32_t SetContrast(void* handle, double v);
  int32_t SetGamma(void* handle, double v);
  double GetBrightness();
  double GetContrast();
  double GetGamma();
  int32_t SetAMPV(void* handle, double v);
  double GetAMPV();
  int32_t SetCamViewMode(void* handle, double v);
  double GetCamViewModeStatus();
  // 0 only when it became on.
  int32_t SetVcamOnoff(void* handle, double v);
  uint32_t GetVcamOnoff();
  uint32_t GetzlvuGuidePortOnoff();
  // Black and white points of the 16-to-8-bit stretch, 0..65535.
  int32_t SetScreenStretchB(void* handle, double v);
  int32_t SetScreenStretchW(void* handle, double v);
  uint16_t GetScreenStretchB();
  uint16_t GetScreenStretchW();
  int32_t SetLPMode(void* handle, double v);
  uint32_t GetLPMode();
  int32_t IgnoreOverscanArea(void* handle, bool on);
  int32_t GetOverScanArea(uint32_t* x, uint32_t* y, uint32_t* sx, uint32_t* sy);
  int32_t GetEffectiveArea(uint32_t* x, uint32_t* y, uint32_t* sx, uint32_t* sy);
  int32_t GetChipInfo(double* chipw, double* chiph, uint32_t* imagew, uint32_t* imageh, double* pixelw,
                      double* pixelh, uint32_t* bpp);
  // Refused (-1) on a mono camera.
  int32_t SetDebayerOnOff(bool on);
  int32_t SetGPSOn(void* handle, uint8_t v);
  // Raw vendor requests of the host, each followed by a 2 ms pause.
  int32_t VendRequestWrite(void* handle, uint8_t req, uint16_t value, uint16_t index, uint32_t length, uint8_t* data);
  int32_t VendRequestRead(void* handle, uint8_t req, uint16_t value, uint16_t index, uint32_t length,
                          uint8_t* buffer);
  int32_t SetAutoWhiteBalance(void* handle, double v);
  int32_t SetAutoExposure(void* handle, double v);
  int32_t SetAutoFocus(void* handle, double v);
  double GetDefaultGain();
  double GetDefaultOffset();
  double GetOutputDataActualBits();
  double GetOutputDataAlignment();
  uint32_t GeDDRBufferCap(void* handle);

  // --- shared camera state, in declaration order ---
  // Flags and counts that the host's thread, the workers, the stream and the
  // cooler loop signal each other through are atomics.
  uint8_t IsColor = 1;
  uint32_t camtype = 0;
  uint32_t camx = 0, camy = 0;
  uint32_t camxbin = 1, camybin = 1;
  uint32_t cambits = 16;
  uint32_t camchannels = 1;
  uint32_t usbtraffic = 30;
  uint32_t zelvicspeed = 0;
  double remainexptime = -1.0;  // countdown length in ms
  double remainstarttime = 0;
  std::atomic<uint8_t> remaincounting{0};
  double camtime = 0;  // exposure time in us
  double camgain = 0;
  double camoffset = 130.0;
  double camred2green = 0, camblue2green = 0, camgreen = 0;
  // Bytes a host frame buffer needs (GetZELVICMemLength): the frame-buffer
  // length, and for colour cameras at least a whole 16-bit three-channel
  // frame, which debayering writes into the host's buffer. A camera class
  // that debayers without answering that it is colour says so here.
  virtual uint32_t GetHostFrameLength();
  // Past the operations of the camera's table, so their slots stay.
  // Ends a live read that another thread waits in on the camera, ahead of
  // the stop (which waits for that reader); nothing for cameras whose live
  // read only takes a frame already received.
  virtual void EndLiveRead() {}

  // Frame buffers of GetChipMemoryLength() bytes each, from malloc; owned.
  uint8_t* rawarray = nullptr;
  uint8_t* roiarray = nullptr;
  uint32_t roixstart = 0, roiystart = 0, roixsize = 0, roiysize = 0;
  uint32_t unbinroixstart = 0, unbinroiystart = 0, unbinroixsize = 0, unbinroiysize = 0;
  uint32_t overScanStartX = 0, overScanStartY = 0, overScanSizeX = 0, overScanSizeY = 0;
  uint32_t onlyStartX = 0, onlyStartY = 0, onlySizeX = 0, onlySizeY = 0;
  double ccdchipw = 0, ccdchiph = 0;  // mm
  uint32_t ccdimagew = 0, ccdimageh = 0;
  double ccdpixelw = 0, ccdpixelh = 0;  // um
  uint32_t lastx = 0, lasty = 0, lastxsize = 0, lastysize = 0, lastcambits = 0;
  uint32_t lastcamxbin = 0, lastcamybin = 0;
  uint32_t chipoutputx = 0, chipoutputy = 0, chipoutputsizex = 0, chipoutputsizey = 0;
  uint32_t chipoutputbits = 8;
  double targetTEMP = -100.0;  // -100.0: regulation off
  double currentTEMP = 0;
  double currentPWM = 0;
  double currentmV = 0;
  uint8_t tempreadphase = 1, tempcontrolphase = 1;
  std::atomic<uint8_t> flagtempauto{0};
  double piderr0 = 0, piderr2 = 0, piderr1 = 0;
  double pidP = 0, pidI = 0, pidD = 0;
  // 1 after a cancel, a stop or a device removal; frame loops stop on it.
  std::atomic<uint8_t> flagquit{0};
  double readprogress = 0;
  std::atomic<uint8_t> badframenum{0};
  std::atomic<uint8_t> isexposureupdate{0}, isgainupdate{0}, iswbupdate{0}, isoffsetupdate{0},
      isbitsupdate{0}, isspeedupdate{0}, isresolutionupdate{0}, istrafficupdate{0};
  uint8_t streammode = 0;  // 0 single frame, 1 live
  char cfworder = '0', lastcfworder = '0';
  std::atomic<uint8_t> isReadoutData{0};  // the cooler loop pauses while set
  double camhumidity = 0;
  uint8_t debayeronoff = 0;
  uint32_t bayerpattern = 0;
  uint32_t isconnected = 0;
  uint32_t resolutionmode = 0;
  uint32_t darkgenerate = 0;
  uint8_t is_superspeed = 0;
  uint8_t gpsonoff = 0;
  uint8_t gpsarray[ZLVBASE_GPSARRAY_SIZE] = {};
  double cambrightness = 0, camcontrast = 0;
  double camgamma = 1.0;
  double camampv = 0;
  double defaultgain = 0, defaultoffset = 0;
  double outputdataactualbits = 0, outputdataalignment = 0;
  uint16_t ddrvalue = 0;
  uint8_t lpmode = 0;
  double camviewmode = 0;
  uint8_t vcamonoff = 0;
  int32_t lut[ZLVBASE_LUT_SIZE];  // identity until an image adjustment rebuilds it
  uint8_t ignoreoverscan = 0;
  uint8_t focusmode = 0;
  std::atomic<uint8_t> tempcontrolbusy{0};
  std::atomic<uint8_t> islive{0};
  std::atomic<uint8_t> exposurestate{0};
  uint16_t screenstretchb = 0;
  uint16_t screenstretchw = 65535;
  uint8_t isfx3 = 0;
  uint8_t guideportonoff = 0;
  uint8_t dechiprownoise = 0;
  std::atomic<uint32_t> ddrbuffercap{0};
  int64_t lastcfwtime = -1;
  // -100.0: nothing sent yet, so the first target or PWM is always sent.
  double lasttargetTEMP = -100.0;
  double lastPWM = -100.0;
  double lastTEMP = 0;
  pthread_t camthread{};
  std::atomic<uint8_t> skipframes{0};
  uint8_t readnum = 0;

  // --- image routines (defined in ZELVICIMGPROCESS.cpp) ---
  // The frame routines of namespace zlvimg on the caller's buffers. Only the
  // table pair uses this camera's state: lut and the record kept beside it.
  int32_t ZELVICImageROI(const void* src, uint32_t srcw, uint32_t srch, uint32_t bpp, void* dst, uint32_t xstart,
                         uint32_t ystart, uint32_t xsize, uint32_t ysize);
  int32_t ZELVICFlip(const void* src, uint32_t width, uint32_t height, uint32_t bpp, int32_t channels, void* dst,
                     int32_t mode);
  int32_t ZELVICFlip(void* img, uint32_t width, uint32_t height, uint32_t bpp, int32_t channels, int32_t mode);
  int32_t ZLVImgResize(const void* src, uint32_t bpp, uint32_t channels, uint32_t srcw, uint32_t srch, void* dst,
                       uint32_t dstw, uint32_t dsth);
  int32_t PixelsDataSoftBin(const void* src, void* dst, uint32_t width, uint32_t height, uint32_t bpp,
                            uint32_t binx, uint32_t biny);
  int32_t ZLVConvertToSoftBIN22(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);
  int32_t ZLVConvertToSoftBIN33(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);
  int32_t ZLVConvertToSoftBIN44(const void* src, uint32_t unused, uint32_t width, uint32_t height, void* dst);
  int32_t PixelsDataSoftBinTo32BIT(const void* src, void* dst, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  int32_t RoiTwoChannels2OneImage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint8_t*);
  void ZELVICDemosaic(const void* src, uint32_t width, uint32_t height, uint32_t bpp, void* dst, uint8_t pattern);
  void BuildlLut_Contrast_Brightness_Gamma(uint32_t bits, double brightness, double contrast, double gamma);
  void ImgProcess_Contrast_Brightness_Gamma(void* img, uint32_t width, uint32_t height, uint32_t bits);
  void ImgProcess_RAW16_TO_RAW8(void* img, uint32_t width, uint32_t height);
  void Bit16To8_Stretch(const void* src16, void* dst8, uint32_t width, uint32_t height, uint16_t black,
                        uint16_t white);
  int32_t ZLVBadLineProc(void* img, uint32_t width, uint32_t height, uint32_t bpp, uint32_t x, uint32_t firstrow,
                         uint32_t type, uint32_t endrow, bool fast);
  void HistInfo(uint32_t, uint32_t, uint8_t*, uint8_t*);
  void calibration_difference(uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  void CalibrateOverScan(uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  // The table's lock (a rebuild never runs under a frame being mapped), the
  // depth its entries were built for (0: none) and the settings of that build
  // (brightness, contrast, gamma).
  std::mutex lutmutex;
  uint32_t lutbits = 0;
  double lutsettings[3] = {0, 0, 1.0};

  // The camera's lock: the settings, geometry and stream state a frame is
  // shaped by change under it, and a frame delivery reads them under it, so
  // that every frame is shaped and reported by one set of them. Recursive: a
  // setter re-applies through others, and a host callback sent from inside a
  // call (a removal found by a transfer) may call in on the same thread.
  std::recursive_mutex statemutex;
  // The frame buffers (rawarray, roiarray, gpsarray) serve one read at a
  // time, so that reads of the two kinds never tear each other's frame.
  std::mutex framemutex;
};
