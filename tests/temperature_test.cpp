// Thermistor conversions and the cooler regulation of the cooled cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ZLVBASE.h"
#include "ZLVCAM.h"
#include "host/command_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- conversions ---

TEST(TemperatureConversion, WorkedValues) {
  ZLVCAM cam;
  EXPECT_NEAR(cam.RToDegree(10), 25.0, 0.1);  // the 10 kOhm thermistor at room temperature
  // An empty status block (0 mV) reads as a room-temperature sensor.
  EXPECT_NEAR(cam.mVToDegree(0), cam.RToDegree(33 / 1.625 - 10), 1e-12);
  EXPECT_NEAR(cam.mVToDegree(0), 24.2, 0.05);
  EXPECT_NEAR(cam.DegreeToR(25), 10.0, 0.05);
  EXPECT_NEAR(cam.DegreeTomV(cam.mVToDegree(0)), 0.0, 1e-6);
}

TEST(TemperatureConversion, InputsAreClampedToTheThermistorRange) {
  ZLVCAM cam;
  struct Case {
    const char* what;
    double got;
    double want;
  };
  const Case cases[] = {
      {"R below 1 kOhm", cam.RToDegree(0.5), cam.RToDegree(1)},
      {"R of 0", cam.RToDegree(0), cam.RToDegree(1)},
      {"negative R", cam.RToDegree(-5), cam.RToDegree(1)},
      {"R above 400 kOhm", cam.RToDegree(1000), cam.RToDegree(400)},
      {"infinite R", cam.RToDegree(kInf), cam.RToDegree(400)},
      {"NaN R", cam.RToDegree(kNaN), cam.RToDegree(400)},
      {"T above 50", cam.DegreeToR(80), cam.DegreeToR(50)},
      {"T below -50", cam.DegreeToR(-80), cam.DegreeToR(-50)},
      {"T of -300", cam.DegreeToR(-300), cam.DegreeToR(-50)},
      {"NaN T", cam.DegreeToR(kNaN), cam.DegreeToR(-50)},
      {"target far above", cam.DegreeTomV(1000), cam.DegreeTomV(50)},
      {"target far below", cam.DegreeTomV(-1000), cam.DegreeTomV(-50)},
      // The divider's pole and beyond: no division result escapes the clamp.
      {"mV at the pole", cam.mVToDegree(-1625), cam.RToDegree(400)},
      {"mV beyond the pole", cam.mVToDegree(-5000), cam.RToDegree(1)},
      {"huge mV", cam.mVToDegree(1e300), cam.RToDegree(1)},
      {"NaN mV", cam.mVToDegree(kNaN), cam.RToDegree(400)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(std::isfinite(c.got)) << c.what;
    EXPECT_DOUBLE_EQ(c.got, c.want) << c.what;
  }
  // The clamps bound every temperature the conversions can produce.
  EXPECT_GT(cam.RToDegree(1), 99.0);
  EXPECT_LT(cam.RToDegree(400), -50.0);
}

// The ends of the table in degrees, kilo-ohms and millivolts. At the
// divider's pole the resistance is infinite and takes the cold clamp; a fused
// multiply-add there leaves a tiny negative rest that takes the warm one.
TEST(TemperatureConversion, PoleAndClampsGiveTheTableValues) {
  ZLVCAM cam;
  struct Case {
    const char* what;
    double got;
    double want;
  };
  constexpr double kCold = -51.644971751195;  // RToDegree(400)
  constexpr double kWarm = 100.123609555804;  // RToDegree(1)
  const Case cases[] = {
      {"mV at the pole", cam.mVToDegree(-1625), kCold},
      {"mV just above the pole", cam.mVToDegree(-1624), kCold},
      {"mV just beyond the pole", cam.mVToDegree(-1626), kWarm},
      {"R at the cold clamp", cam.RToDegree(400), kCold},
      {"R at the warm clamp", cam.RToDegree(1), kWarm},
      {"R for -50 degrees", cam.DegreeToR(-50), 362.316075517779},
      {"R for 50 degrees", cam.DegreeToR(50), 4.152545926892},
      {"mV for -50 degrees", cam.DegreeTomV(-50), -1536.365632133646},
      {"mV for 50 degrees", cam.DegreeTomV(50), 706.735941396608},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, 1e-9 * std::fabs(c.want)) << c.what;
}

TEST(TemperatureConversion, RoundTrips) {
  ZLVCAM cam;
  // R between 50 and -50 degrees survives R -> T -> R.
  for (double R = 4.2; R <= 362; R *= 1.07) {
    EXPECT_NEAR(cam.DegreeToR(cam.RToDegree(R)), R, 1e-9 * R) << "R=" << R;
  }
  for (double T = -50; T <= 50; T += 2.5) {
    EXPECT_NEAR(cam.RToDegree(cam.DegreeToR(T)), T, 1e-9) << "T=" << T;
    EXPECT_NEAR(cam.mVToDegree(cam.DegreeTomV(T)), T, 1e-9) << "T=" << T;
  }
  // Voltage rises with temperature: the regulation's sign relies on it.
  for (double T = -50; T < 50; T += 5) EXPECT_LT(cam.DegreeTomV(T), cam.DegreeTomV(T + 5)) << "T=" << T;
}

// --- through the bus: a cooled camera whose sensor follows a thermal model ---

using sim::Match;
using Kind = cmdsim::InterruptCommand::Kind;
constexpr double kNoReading = -273.15;

class CoolerTest : public cmdsim::CommandCameraTest<ZLVBASE> {
 protected:
  // A sensor held at one temperature.
  void Hold(double celsius) {
    cmdsim::ThermalModel m;
    m.rate = 0;
    m.temperature = celsius;
    model().SetThermal(m);
  }
  // Ticks the loop and checks what every tick must keep: a drive within one
  // byte that is exactly what went to the camera, and the busy flag cleared.
  void Tick(double maxPWM, int calls) {
    for (int i = 0; i < calls; i++) {
      const size_t before = model().CommandCount();
      lib().ControlCamTemp(h(), maxPWM);
      ASSERT_EQ(lib().tempcontrolbusy, 0);
      ASSERT_TRUE(std::isfinite(lib().currentPWM));
      ASSERT_GE(lib().currentPWM, 0);
      ASSERT_LE(lib().currentPWM, 255);
      if (model().CommandCount() > before) {
        const cmdsim::InterruptCommand c = model().LastCommand();
        ASSERT_EQ(c.kind, Kind::Cooler);
        ASSERT_EQ(c.value, static_cast<uint32_t>(std::trunc(lib().currentPWM)));
        ASSERT_TRUE(c.fan);
      }
    }
  }
};

TEST_F(CoolerTest, StatusReadGivesTemperatureAndDrive) {
  Hold(-7.5);
  ASSERT_EQ(lib().setKM305FromInterrupt(h(), 77, 1), 0);
  double temp = 99, pwm = 99;
  EXPECT_EQ(lib().GetTempAndPwm(h(), temp, pwm), 0);
  EXPECT_NEAR(temp, -7.5, 0.05);
  EXPECT_EQ(pwm, 77);
  EXPECT_NEAR(lib().GetCCDTemp(h()), -7.5, 0.05);
  const std::vector<sim::Request> in = model().Log(Match::Endpoint(0x81));
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].length, 4u);
}

TEST_F(CoolerTest, StatusLongerThanTheBlockIsReadWhole) {
  Hold(3.0);
  ASSERT_EQ(lib().setKM305FromInterrupt(h(), 12, 1), 0);
  struct Case {
    uint32_t intreadlen;
    size_t statusLength;
  };
  // Up to a full high-speed interrupt packet; a shorter answer than asked is fine.
  const Case cases[] = {{64, 64}, {65, 65}, {300, 300}, {1024, 1024}, {2000, 64}, {0xFFFFFFFFu, 4}};
  for (const Case& c : cases) {
    model().SetStatusLength(c.statusLength);
    lib().intreadlen = c.intreadlen;
    double temp = 99, pwm = 99;
    EXPECT_EQ(lib().GetTempAndPwm(h(), temp, pwm), 0) << c.intreadlen;
    EXPECT_NEAR(temp, 3.0, 0.05) << c.intreadlen;
    EXPECT_EQ(pwm, 12) << c.intreadlen;
  }
}

TEST_F(CoolerTest, FailedStatusReadIsNotAReading) {
  Hold(-20);
  model().FailAlways(Match::Endpoint(0x81), sim::Fault::Stall());
  double temp = 99, pwm = 99;
  EXPECT_EQ(lib().GetTempAndPwm(h(), temp, pwm), -1);
  EXPECT_EQ(temp, 99);
  EXPECT_EQ(pwm, 99);
  EXPECT_EQ(lib().GetCCDTemp(h()), kNoReading);
  // A status longer than any interrupt packet overflows rather than overruns.
  model().ClearFaults();
  model().SetStatusLength(4096);
  lib().intreadlen = 4096;
  EXPECT_EQ(lib().GetTempAndPwm(h(), temp, pwm), -1);
  EXPECT_EQ(temp, 99);
}

// Calls alternate between a reading and a control phase; every second control
// phase is a PID step.
TEST_F(CoolerTest, LoopPhases) {
  Hold(0);
  ASSERT_EQ(lib().SetPIDParas(h(), 0.01, 10, 0), 0);
  lib().targetTEMP = -5;
  // Per call: (status reads, cooler commands) it makes.
  const int want[8][2] = {{0, 1}, {1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}, {1, 0}};
  for (const auto& w : want) {
    const size_t reads = model().StatusReads();
    const size_t drives = model().CommandCount();
    Tick(255, 1);
    EXPECT_EQ(model().StatusReads() - reads, static_cast<size_t>(w[0]));
    EXPECT_EQ(model().CommandCount() - drives, static_cast<size_t>(w[1]));
  }
  EXPECT_NEAR(lib().currentTEMP, 0, 0.05);
  EXPECT_NEAR(lib().currentmV, cmdsim::ThermalModel::Millivolts(0), 1.024);
  EXPECT_NEAR(lib().piderr0, lib().currentmV - lib().DegreeTomV(-5), 1e-9);
}

TEST_F(CoolerTest, ReadoutGuardStopsCoolerTransfers) {
  ASSERT_EQ(lib().SetPIDParas(h(), 1, 10, 0), 0);
  lib().targetTEMP = -20;
  lib().currentPWM = 42;
  lib().isReadoutData = 1;
  for (int i = 0; i < 8; i++) {
    const uint8_t phase = lib().tempreadphase;
    Tick(255, 1);
    EXPECT_NE(lib().tempreadphase, phase);
  }
  EXPECT_TRUE(model().Log().empty());
  EXPECT_EQ(lib().currentPWM, 42);
  EXPECT_EQ(lib().tempcontrolphase, 1);
  // Once the read-out is over the loop goes on.
  lib().isReadoutData = 0;
  Tick(255, 4);
  EXPECT_FALSE(model().Log().empty());
}

struct RegulationCase {
  const char* what;
  double P, I, D;
  double maxPWM;
  double target;
  double settle;   // where the sensor must end
  double drive;    // the drive it must end at (-1: any)
};

TEST_F(CoolerTest, RegulationFollowsTheThermalModel) {
  const RegulationCase cases[] = {
      // ambient 20, -0.2 degrees per PWM step: -10 needs a drive of 150.
      {"PI to -10", 0.1, 20, 0, 255, -10, -10, -1},
      {"with a derivative part", 0.05, 20, 1, 255, -10, -10, -1},
      {"limit above one byte is one byte", 0.1, 20, 0, 1000, -10, -10, -1},
      // Unreachable targets: the drive stays at its limit.
      {"target below the range", 0.1, 20, 0, 255, -80, -31, 255},
      {"target beyond the limit", 0.1, 20, 0, 100, -25, 0, 100},
      {"warm target", 0.1, 20, 0, 255, 45, 20, 0},
  };
  for (const RegulationCase& c : cases) {
    SCOPED_TRACE(c.what);
    FreshLibrary();
    cmdsim::ThermalModel m;
    m.ambient = 20;
    m.temperature = 20;
    model().SetThermal(m);
    ASSERT_EQ(lib().SetPIDParas(h(), c.P, c.I, c.D), 0);
    lib().targetTEMP = c.target;
    lib().setKM305FromInterrupt(h(), 0, 1);
    Tick(c.maxPWM, 800);
    EXPECT_NEAR(model().Thermal().temperature, c.settle, 0.3);
    EXPECT_NEAR(lib().currentTEMP, model().Thermal().temperature, 0.3);
    if (c.drive >= 0) {
      EXPECT_EQ(model().Pwm(), c.drive);
    }
    EXPECT_LE(model().Pwm(), std::min(c.maxPWM, 255.0));
  }
}

// Parameters that divide by zero, or that are not numbers, must not turn the
// drive into NaN or wrap it around the byte.
TEST_F(CoolerTest, DegenerateParameters) {
  struct Case {
    const char* what;
    double P, I, D;
    int32_t result;
  };
  const Case cases[] = {
      {"defaults: all zero", 0, 0, 0, 0},
      {"no integral time", 0.1, 0, 0, 0},
      {"derivative of -2", 0.1, 20, -2, 0},
      {"huge gain", 1e308, 1e-308, 1e308, 0},
      {"NaN", kNaN, 20, 0, -1},
      {"infinite", 0.1, kInf, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreshLibrary();
    cmdsim::ThermalModel m;
    model().SetThermal(m);
    EXPECT_EQ(lib().SetPIDParas(h(), c.P, c.I, c.D), c.result);
    if (c.result != 0) {
      EXPECT_EQ(lib().pidP, 0);
      EXPECT_EQ(lib().pidI, 0);
      EXPECT_EQ(lib().pidD, 0);
    }
    lib().targetTEMP = -10;
    Tick(255, 40);
  }
  // A proportional-only loop still regulates.
  FreshLibrary();
  model().SetThermal(cmdsim::ThermalModel{});
  ASSERT_EQ(lib().SetPIDParas(h(), 0.1, 0, 0), 0);
  lib().targetTEMP = -10;
  Tick(255, 40);
  EXPECT_GT(model().Pwm(), 0);
}

TEST_F(CoolerTest, DriveIsClampedToTheLimitAndToZero) {
  Hold(20);
  ASSERT_EQ(lib().SetPIDParas(h(), 10, 4, 0), 0);
  struct Case {
    double target, maxPWM;
    uint32_t sent;
  };
  // A step far above the limit sends the limit; one below zero sends 0.
  const Case cases[] = {{-40, 255, 255}, {-40, 300, 255}, {-40, 1e9, 255}, {-40, kNaN, 255},
                        {-40, 90, 90},   {40, 255, 0},    {-40, -5, 0}};
  for (const Case& c : cases) {
    lib().currentPWM = 100;
    lib().targetTEMP = c.target;
    lib().piderr1 = lib().piderr2 = 0;
    lib().tempreadphase = 1;  // next call: read, then a PID step on the call after next
    lib().tempcontrolphase = 1;
    Tick(c.maxPWM, 3);
    const cmdsim::InterruptCommand cmd = model().LastCommand();
    ASSERT_EQ(cmd.kind, Kind::Cooler);
    EXPECT_EQ(cmd.value, c.sent) << c.target << " " << c.maxPWM;
    EXPECT_EQ(lib().currentPWM, c.sent) << c.target << " " << c.maxPWM;
  }
}

TEST_F(CoolerTest, FailedReadKeepsTheLastReading) {
  Hold(-15);
  ASSERT_EQ(lib().SetPIDParas(h(), 0.05, 20, 0), 0);
  lib().targetTEMP = -15;
  Tick(255, 2);  // the second call reads
  const double mV = lib().currentmV;
  ASSERT_NEAR(lib().currentTEMP, -15, 0.05);
  model().FailAlways(Match::Endpoint(0x81), sim::Fault::Stall());
  Tick(255, 8);
  // Not the 0 mV (about 24 degrees) of an empty block.
  EXPECT_EQ(lib().currentmV, mV);
  EXPECT_NEAR(lib().currentTEMP, -15, 0.05);
  EXPECT_EQ(model().StatusReads(), 1u);
}

}  // namespace
