/*
 * Plays two boot loaders at the level of their control requests and makes the firmware images and
 * files to feed them. A test plugs a loader with PlugLoader, gets a handle from OpenLoader, and
 * each accepted request lands in writes_. Fx3Loader keeps nothing else and works out RAM and entry
 * point from that list, while Fx2Loader also keeps its RAM and the state of its core, which
 * decides what it accepts next.
 */
#include "fx_loader_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>

namespace fxsim {

std::ostream& operator<<(std::ostream& os, const LoaderWrite& w) {
  char b[48];
  snprintf(b, sizeof b, "{0x%02X value 0x%04X index 0x%04X, %zu bytes", w.request, w.value, w.index, w.data.size());
  os << b;
  // Shows at most the first four data bytes, in decimal; without the cast a uint8_t would print as
  // a character.
  for (size_t i = 0; i < w.data.size() && i < 4; i++) os << (i == 0 ? ": " : " ") << static_cast<int>(w.data[i]);
  return os << "}";
}

std::vector<LoaderWrite> LoaderModel::Writes() const {
  auto lock = Lock();
  return writes_;
}

sim::Reply Fx3Loader::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType != 0x40 || s.bRequest != 0xA0) return sim::Reply::Stall();
  writes_.push_back({s.bRequest, s.wValue, s.wIndex, out});
  return sim::Reply::Ack();
}

// Replays the writes in order, so the later of two overlapping ones wins. Addresses are compared
// in 64 bits, so a write that runs past 0xFFFFFFFF does not wrap round to address 0.
sim::Bytes Fx3Loader::Ram(uint32_t address, size_t length) const {
  auto lock = Lock();
  sim::Bytes ram(length, 0);
  for (const LoaderWrite& w : writes_) {
    uint32_t at = static_cast<uint32_t>(w.index) << 16 | w.value;
    for (size_t i = 0; i < w.data.size(); i++) {
      uint64_t a = static_cast<uint64_t>(at) + i;
      if (a >= address && a < static_cast<uint64_t>(address) + length) ram[a - address] = w.data[i];
    }
  }
  return ram;
}

std::optional<uint32_t> Fx3Loader::Entry() const {
  auto lock = Lock();
  for (const LoaderWrite& w : writes_) {
    // The first write without data is the jump; later ones do not change the result.
    if (w.data.empty()) return static_cast<uint32_t>(w.index) << 16 | w.value;
  }
  return std::nullopt;
}

sim::Reply Fx2Loader::OnControl(const sim::Setup& s, const sim::Bytes& out) {
  if (s.bmRequestType != 0x40 || s.wIndex != 0) return sim::Reply::Stall();
  size_t end = static_cast<size_t>(s.wValue) + out.size();
  bool cpucs = s.bRequest == 0xA0 && s.wValue == kCpucs && out.size() == 1;
  // The end of the write counts, not its start: 16 bytes at 0x3FF0 end at 0x4000 and pass, 17
  // stall.
  bool internal = s.bRequest == 0xA0 && end <= 0x4000;
  bool external = s.bRequest == 0xA3 && helper_ && !reset_ && end <= ram_.size();
  if (!cpucs && !internal && !external) return sim::Reply::Stall();
  if (cpucs) {
    // Needs the old reset_ and loaded_, so it comes before both are updated. Load then release
    // turns the helper on, and a repeated release keeps it; a hold ends it and forgets the load,
    // so hold and release alone leave 0xA3 stalling.
    bool hold = (out[0] & 1) != 0;
    // Released after a load, the core runs what was loaded: the helper.
    helper_ = !hold && (helper_ || (reset_ && loaded_));
    if (hold) loaded_ = false;
    reset_ = hold;
  } else {
    std::copy(out.begin(), out.end(), ram_.begin() + s.wValue);
    if (internal) loaded_ = true;
  }
  writes_.push_back({s.bRequest, s.wValue, s.wIndex, out});
  return sim::Reply::Ack();
}

bool Fx2Loader::InReset() const {
  auto lock = Lock();
  return reset_;
}

// Cut off at the end of RAM: 32 bytes from 0xFFF0 return 16, where Fx3Loader::Ram always returns
// the full length.
sim::Bytes Fx2Loader::Ram(uint16_t address, size_t length) const {
  auto lock = Lock();
  size_t end = std::min<size_t>(ram_.size(), address + length);
  return sim::Bytes(ram_.begin() + address, ram_.begin() + end);
}

sim::Device* PlugLoader(sim::Bus& bus, std::shared_ptr<sim::CameraModel> model, uint16_t idProduct,
                        uint8_t address, uint16_t idVendor) {
  sim::DeviceSpec spec;
  spec.idVendor = idVendor;
  spec.idProduct = idProduct;
  spec.address = address;
  spec.ports = {address};
  spec.endpoints = {};
  spec.model = std::move(model);
  return bus.Add(spec);
}

// Matches on the device address alone and tries the next match if opening fails. Freeing the list
// drops its references, but an open handle holds its own. The caller closes the handle.
libusb_device_handle* OpenLoader(const sim::Device* device) {
  libusb_device** list = nullptr;
  libusb_device_handle* h = nullptr;
  ssize_t n = libusb_get_device_list(nullptr, &list);
  for (ssize_t i = 0; i < n && h == nullptr; i++) {
    if (libusb_get_device_address(list[i]) != device->spec().address) continue;
    if (libusb_open(list[i], &h) != 0) h = nullptr;
  }
  if (n >= 0) libusb_free_device_list(list, 1);
  if (h != nullptr && libusb_claim_interface(h, 0) != 0) {
    libusb_close(h);
    h = nullptr;
  }
  return h;
}

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  // The i >> 8 term keeps blocks of 256 apart, since i * 7 alone repeats there: with seed 0, byte
  // 0 is 0 and byte 256 is 1.
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + seed);
  return v;
}

Fx3Builder::Fx3Builder() : bytes_{'C', 'Y', 0x1C, 0xB0} {}

void Fx3Builder::Word(uint32_t w) {
  for (int i = 0; i < 4; i++) bytes_.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// Five data bytes become eight, with a word count of 2. Only the data enters sum_, as
// little-endian words modulo 2^32; the count and address do not. Empty data writes a count of 0,
// just as End does.
Fx3Builder& Fx3Builder::Section(uint32_t address, std::vector<uint8_t> data) {
  data.resize((data.size() + 3) / 4 * 4, 0);
  Word(static_cast<uint32_t>(data.size() / 4));
  Word(address);
  for (size_t i = 0; i < data.size(); i += 4) {
    sum_ += static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
            static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24;
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

Fx3Builder& Fx3Builder::RawHeader(uint32_t words, uint32_t address) {
  Word(words);
  Word(address);
  return *this;
}

Fx3Builder& Fx3Builder::End(uint32_t entry) { return End(entry, sum_); }

Fx3Builder& Fx3Builder::End(uint32_t entry, uint32_t checksum) {
  Word(0);
  Word(entry);
  Word(checksum);
  return *this;
}

// Leaves sum_ and any checksum already written as they are, so a changed data byte no longer
// agrees with them.
Fx3Builder& Fx3Builder::Byte(size_t at, uint8_t value) {
  if (at >= bytes_.size()) bytes_.resize(at + 1, 0);
  bytes_[at] = value;
  return *this;
}

Fx3Builder& Fx3Builder::Truncate(size_t length) {
  bytes_.resize(length);
  return *this;
}

// The checksum brings the sum of all bytes to 0 modulo 256: address 0x0010 with data 01 02 sums to
// 0x15, giving EB and ":020010000102EB". The length field has two digits, so data must not exceed
// 255 bytes.
std::string HexRecord(uint16_t address, const std::vector<uint8_t>& data, uint8_t type) {
  std::string s = ":";
  char b[16];
  unsigned sum = data.size() + (address >> 8) + (address & 0xFF) + type;
  snprintf(b, sizeof b, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  s += b;
  for (uint8_t d : data) {
    snprintf(b, sizeof b, "%02X", d);
    s += b;
    sum += d;
  }
  snprintf(b, sizeof b, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return s + b;
}

std::string HexImage::Text() const {
  std::string t;
  for (const std::string& l : lines_) t += l + "\n";
  return t;
}

// The pointers lead into lines_, so the table holds only until the image is changed or destroyed,
// or Table is called again.
const char* const* HexImage::Table() {
  table_.clear();
  for (const std::string& l : lines_) table_.push_back(l.c_str());
  table_.push_back(nullptr);
  return table_.data();
}

namespace {
// One directory per test process, removed when the process ends.
struct TempDirectory {
  std::string path;
  TempDirectory() {
    std::string t = (std::filesystem::temp_directory_path() / "zlvfw.XXXXXX").string();
    if (mkdtemp(t.data()) != nullptr) path = t;
  }
  ~TempDirectory() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};
}  // namespace

const std::string& TempDir() {
  static TempDirectory dir;
  return dir.path;
}

// Returns the path even when the file cannot be opened, so a caller notices only on using it.
// Length 0 leaves an empty file, and `bytes` may then be null.
std::string WriteTempFile(const std::string& name, const void* bytes, size_t length) {
  std::string path = TempDir() + (name.empty() || name[0] != '/' ? "/" : "") + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return path;
  if (length > 0) fwrite(bytes, 1, length, f);
  fclose(f);
  return path;
}

}  // namespace fxsim
