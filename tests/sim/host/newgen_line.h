// A library object of a new-generation class over a handle to the bench's
// camera of its profile (line_fixture.h), with the command packets the
// camera took; and the table checks the classes of the ZLVN05 design share.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ZELVICSDK.h"
#include "ZLVTIME.h"
#include "host/line_fixture.h"
#include "host/poll.h"
#include "models/newgen_model.h"
#include "watchdog.h"

namespace newgenhost {

template <class Lib, uint16_t Pid, uint32_t CamType>
class NewgenLineTest : public coolsim::LineCameraTest<Lib, newgensim::NewgenCamera, Pid, CamType> {
 protected:
  // The bench profile of the camera.
  virtual const char* Profile() const = 0;
  std::shared_ptr<newgensim::NewgenCamera> MakeModel() override {
    return std::make_shared<newgensim::NewgenCamera>(newgensim::ProfileOf(Profile()));
  }
  // The packets taken since the last call, which forgets them.
  std::vector<sim::Bytes> Sent() {
    std::vector<sim::Bytes> v;
    for (const newgensim::Packet& p : this->model().Packets()) v.push_back(p.bytes);
    this->model().ClearPackets();
    return v;
  }
  // A 16-byte packet that starts with `head`.
  static sim::Bytes P(std::vector<uint8_t> head) {
    head.resize(16, 0);
    return head;
  }

  // The start of a test that streams: the library's waits in real time (the
  // stream's stops wait for its transfers in real time), the transfers not
  // logged, the frame arrays and the camera's set-up, the camera running,
  // and a 64 x 2 window at row `y`.
  void StartTheStream(uint32_t y) {
    zlvtime::SetScale(1);
    this->model().SetInLogLimit(0);
    ASSERT_EQ(this->lib().InitRawRoiArray(0), 0);
    ASSERT_EQ(this->lib().InitChipRegs(this->h()), 0);
    this->model().Run();
    ASSERT_EQ(this->lib().SetChipResolution(this->h(), 0, y, 64, 2), 0);
  }

  // After a change in live mode the first `dropped` complete frames answer
  // their byte count `frameBytes` and write nothing; the next is delivered.
  void ExpectFramesDroppedAfterAChange(int dropped, int32_t frameBytes) {
    sim::SetTestTimeLimit(std::chrono::seconds(280));  // whole frames, slow under the sanitizers
    ASSERT_NO_FATAL_FAILURE(StartTheStream(100));
    Lib& lib = this->lib();
    void* h = this->h();
    ASSERT_EQ(lib.BeginLiveExposure(h), 0);
    lib.isresolutionupdate = 0;
    lib.SetChipExposeTime(h, 1000);
    std::vector<uint8_t> buf(64 * 2 + 1, 0xEE);
    uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
    int32_t r = -1;
    for (int n = 0; n < dropped; n++) {
      ASSERT_TRUE(host::WaitFor([&] { return (r = lib.GetLiveFrame(h, &w, &hh, &bpp, &ch, buf.data())) != -1; }));
      EXPECT_EQ(r, frameBytes) << n;
      EXPECT_EQ(buf[0], 0xEE) << "nothing written for a dropped frame";
    }
    ASSERT_TRUE(host::WaitFor([&] { return (r = lib.GetLiveFrame(h, &w, &hh, &bpp, &ch, buf.data())) != -1; }));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(buf[64 * 2], 0xEE);
    lib.StopLiveExposure(h);
  }
};

// The lines `f` logs that `keep` keeps, in order (the log on meanwhile).
inline std::vector<std::string> LinesWhere(const std::function<bool(const std::string&)>& keep,
                                           const std::function<void()>& f) {
  EnableZELVICMessage(1);
  testing::internal::CaptureStderr();
  f();
  std::istringstream in(testing::internal::GetCapturedStderr());
  EnableZELVICMessage(0);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);)
    if (keep(l)) v.push_back(l);
  return v;
}

// The lines `f` logs that carry `name`.
inline std::vector<std::string> LinesNaming(const char* name, const std::function<void()>& f) {
  return LinesWhere([&](const std::string& l) { return l.find(name) != std::string::npos; }, f);
}

// A whole single frame of `lib` after its set-up in single-frame mode (any
// window), and the lines naming both GetSingleFrame and `name` it logged;
// `result`: the read's.
template <class Lib>
std::vector<std::string> SingleFrameLines(Lib& lib, void* h, const char* name, size_t bufBytes, int32_t* result) {
  lib.streammode = 0;
  std::vector<std::string> lines;
  *result = -1;
  if (lib.InitRawRoiArray(0) != 0 || lib.InitChipRegs(h) != 0 || lib.SetChipResolution(h, 0, 0, 64, 2) != 0 ||
      lib.BeginSingleExposure(h) != 0) {
    ADD_FAILURE() << "no single exposure";
    return lines;
  }
  std::vector<uint8_t> buf(bufBytes, 0);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  for (const std::string& l :
       LinesNaming("GetSingleFrame", [&] { *result = lib.GetSingleFrame(h, &w, &hh, &bpp, &ch, buf.data()); }))
    if (l.find(name) != std::string::npos) lines.push_back(l);
  return lines;
}

// The lines of one live read of each path, but those of the stream's own
// threads: no frame yet (the camera not sending), a frame dropped after a
// change, a frame delivered (the values of its re-alignment's lines cut
// off), and a window outside the frame; with the answers of the last three.
struct LivePathLines {
  std::vector<std::string> miss, drop, frame, refused;
  int32_t dropResult = -1, frameResult = -1, refusedResult = 0;
};

// Runs those reads on `lib` in live mode over a 64 x 2 window at row 100;
// `send` starts the camera's stream.
template <class Lib>
LivePathLines LiveFrameLines(Lib& lib, void* h, const std::function<void()>& send) {
  LivePathLines out;
  lib.streammode = 1;
  if (lib.InitRawRoiArray(0) != 0 || lib.InitChipRegs(h) != 0 || lib.SetChipResolution(h, 0, 100, 64, 2) != 0 ||
      lib.BeginLiveExposure(h) != 0) {
    ADD_FAILURE() << "no live stream";
    return out;
  }
  std::vector<uint8_t> buf(64 * 2 * 2, 0);
  uint32_t w = 0, hh = 0, bpp = 0, ch = 0;
  int32_t r = 0;
  auto reader = [](const std::string& l) {
    return l.rfind("ZELVICRD|", 0) != 0 && l.find("|CMOSDLL|") == std::string::npos &&
           l.find("|UNLOCKIMAGEQUEUE|") == std::string::npos;
  };
  auto read = [&] { return LinesWhere(reader, [&] { r = lib.GetLiveFrame(h, &w, &hh, &bpp, &ch, buf.data()); }); };
  // The next read that answers other than -1, the lines of that read.
  auto answered = [&] {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    do lines = read();
    while (r == -1 && std::chrono::steady_clock::now() < end);
    return lines;
  };
  out.miss = read();
  EXPECT_EQ(r, -1) << "a frame before the camera sends";
  send();
  lib.isexposureupdate = 1;  // a change: the frames after it are dropped
  out.drop = answered();
  out.dropResult = r;
  for (auto m : {&Lib::isexposureupdate, &Lib::isgainupdate, &Lib::iswbupdate, &Lib::isoffsetupdate,
                 &Lib::isbitsupdate, &Lib::isspeedupdate, &Lib::isresolutionupdate, &Lib::istrafficupdate})
    (lib.*m) = 0;
  out.frame = answered();
  out.frameResult = r;
  // The frame's number and bytes depend on how many the camera sent before.
  for (std::string& l : out.frame)
    for (const char* numbered : {"Frame Number  ", "ZELVICBUFFER  "}) {
      const size_t at = l.find(numbered);
      if (at != std::string::npos) l.resize(at + strlen(numbered));
    }
  lib.roixstart = lib.chipoutputsizex - 10;
  out.refused = read();
  out.refusedResult = r;
  lib.StopLiveExposure(h);
  return out;
}

// A fixed capability table: 0 for the ids offered, -1 for every other id up to 70.
template <class Cam>
void ExpectCapabilities(Cam& cam, const std::set<int>& offered) {
  for (int id = 0; id <= 70; id++) {
    EXPECT_EQ(cam.IsChipHasFunction(static_cast<CONTROL_ID>(id)), offered.count(id) != 0 ? 0 : -1) << id;
  }
}

// A range as reported; a refused id leaves the outputs (7) untouched.
struct RangeCase {
  CONTROL_ID id;
  int32_t result;
  double min, max, step;
};
template <class Cam>
void ExpectRanges(Cam& cam, const std::vector<RangeCase>& cases) {
  for (const RangeCase& r : cases) {
    double mn = 7, mx = 7, st = 7;
    EXPECT_EQ(cam.GetControlMinMaxStepValue(r.id, &mn, &mx, &st), r.result) << r.id;
    EXPECT_EQ(mn, r.min) << r.id;
    EXPECT_EQ(mx, r.max) << r.id;
    EXPECT_EQ(st, r.step) << r.id;
  }
}

// A read mode as reported, and its choice: a refused mode changes nothing.
struct ReadModeCase {
  uint32_t mode;
  int32_t result;
  uint32_t w, h;
  const char* name;
};
template <class Cam>
void ExpectReadModes(Cam& cam, uint32_t count, const std::vector<ReadModeCase>& cases) {
  uint32_t n = 0;
  EXPECT_EQ(cam.GetNumberOfReadModes(nullptr, &n), 0);
  EXPECT_EQ(n, count);
  for (const ReadModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    uint32_t w = 7, h = 7;
    char name[32];
    memset(name, 'x', sizeof name);
    EXPECT_EQ(cam.GetReadModeResolution(nullptr, c.mode, &w, &h), c.result);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(cam.GetReadModeName(nullptr, c.mode, name), c.result);
    EXPECT_STREQ(name, c.name);
    cam.readmode = 1;
    EXPECT_EQ(cam.SetReadMode(nullptr, c.mode), c.result);
    uint32_t got = 9;
    EXPECT_EQ(cam.GetReadMode(nullptr, &got), 0);
    EXPECT_EQ(got, c.result == 0 ? c.mode : 1u) << "a refused mode changes nothing";
  }
}

}  // namespace newgenhost
