/*
 * Holds one constant row per camera model, with frame sizes, transfer blocks, image areas,
 * function bits and behaviour switches. The model constructors pass their row to ZLVNEWLAYOUT,
 * which reads it through a reference with each setting. The values are positional, so they must
 * stay in the order of the fields in Profile, Mode and Strip.
 */
#include "ZLVNEWMODELS.h"

#include "ZLVCCDFRAME.h"

namespace zlvnew {

namespace {
using zlvccd::IdMask;
// Gain, offset, exposure, speed, bits, cooler, wheel, bin modes, 8/16-bit output, slots, single frames.
constexpr uint64_t kCommon = IdMask({6, 7, 8, 9, 10, 14, 15, 16, 17, 18, 21, 22, 23, 24, 34, 35, 44, 57});
// Stands for areas not known before a bin mode is programmed.
constexpr Area kNone{0, 0, 0, 0};
}  // namespace

// The one row with generic bins: 3x1 is computed as 1365 x 2720, while 3x3 takes the 1368 x 906 of
// its table line.
const Profile kZLVL08{
    "ZLVL08", 4096, 2720, 9.0, 36.0, 24.0, 1, true, kNone, kNone,
    {{4096, 2720, 40960, {34, 17, 4032, 2688}, {4072, 17, 14, 2688}},
     {2048, 1360, 20480, {22, 9, 2016, 1344}, {2041, 5, 15, 1340}},
     {1368, 906, 10240, {18, 6, 1344, 896}, {1364, 2, 15, 850}},
     {1024, 680, 10240, {15, 5, 1008, 672}, {2, 3, 7, 650}}},
    true, false, kCommon | IdMask({37}),
    {40960, 0, -1, true, {0, 0, 4096, 200}, {4072, 7, 20, 180}},
    "ZLVL13", "ZLVL08", false, false, false};

// The strip sets PKT19 to 0 and PKT46 to 25, which is undone whenever a bin mode is programmed.
// Its 7168-byte block is one row of 3584 samples.
const Profile kZLVL06{
    "ZLVL06", 3584, 2574, 5.4, 17.96, 13.52, 0, false, {40, 40, 3336, 2496}, {3486, 30, 30, 2450},
    {{3584, 2574, 28672, {40, 40, 3336, 2496}, {3486, 30, 30, 2450}},
     {1792, 1287, 7168, {24, 17, 1668, 1248}, {1750, 15, 20, 1200}},
     {1196, 858, 1024, {20, 9, 1112, 832}, {1170, 15, 10, 800}},
     {896, 644, 1024, {16, 11, 832, 624}, {876, 7, 5, 600}}},
    false, true, kCommon,
    {7168, 25, 0, false, {40, 0, 3336, 200}, {3486, 0, 30, 200}},
    "ZLVL06", "ZLVL06", true, true, false};

// Without a name or cooler log classes this model skips those log lines. A pair such as 2x1 falls
// to the last mode line, 784 x 778.
const Profile kZLVL10{
    nullptr, 3108, 3086, 12.0, 36.8, 36.8, 1, true, kNone, kNone,
    {{3108, 3086, 40960, {44, 22, 3056, 3056}, {14, 30, 5, 3050}},
     {1556, 1543, 40960, {27, 11, 1528, 1528}, {5, 15, 2, 1500}},
     {1040, 1029, 4096, {20, 3, 1018, 1018}, {15, 7, 3, 950}},
     {784, 778, 4096, {19, 4, 764, 764}, {13, 5, 2, 750}}},
    false, false, kCommon,
    {4096, 0, -1, true, {0, 0, 3108, 200}, {14, 7, 5, 180}},
    nullptr, nullptr, false, false, false};

// No 3x3 answer although the mode works; shutter and trigger answered.
const Profile kZLVL11{
    nullptr, 4144, 4128, 12.0, 36.8, 36.8, 1, true, {44, 22, 3056, 3056}, {14, 30, 5, 3050},
    {{4144, 4128, 7168, {44, 8, 4100, 4120}, {26, 30, 10, 4000}},
     {2072, 2064, 7168, {28, 4, 2044, 2060}, {16, 15, 7, 2000}},
     {1380, 1376, 4096, {20, 3, 1018, 1018}, {15, 15, 2, 1300}},
     {1036, 1032, 4096, {20, 8, 1016, 1024}, {13, 7, 2, 1000}}},
    false, false, (kCommon & ~IdMask({23})) | IdMask({25, 26}),
    {7168, 0, -1, true, {0, 0, 4144, 200}, {26, 10, 30, 180}},
    nullptr, nullptr, false, false, true};

// The lines of the windows: H of each bin mode, with the areas of its window.
const Profile kZLVL05{
    "ZLVL05", 3584, 2574, 5.4, 17.96, 13.52, 0, false, {34, 28, 3364, 2542}, {3486, 30, 30, 2450},
    {{3584, 2574, 16384, {34, 28, 3364, 2542}, {3486, 30, 30, 2450}},
     {1792, 1287, 16384, {22, 14, 1682, 1274}, {1750, 15, 20, 1200}},
     {1196, 858, 1024, {18, 10, 1120, 846}, {1170, 15, 10, 800}},
     {896, 644, 1024, {16, 7, 842, 636}, {876, 7, 5, 600}}},
    false, false, kCommon | IdMask({25}),
    {7168, 25, 0, false, {40, 0, 3336, 200}, {3486, 0, 30, 200}},
    nullptr, "ZLVL05", true, true, false};

}  // namespace zlvnew
