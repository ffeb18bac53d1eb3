/*
 * Loads a whole clone file into one flat byte buffer and reads fields back out of it by offset.
 * ReadCloneRecords goes over the file twice: a survey gives the record count and the name width,
 * from which the layout and the buffer's size follow, and a parse then fills the slots. The
 * accessors find record k at k times the stride plus the field's offset, so k must be below size()
 * and j below kCloneValues.
 */
#include "run/clone_records.h"

#include <cstring>

#include "core/real_slot.h"
#include "input/number_parse.h"
#include "output/clone_file_reader.h"
#include "run/clone_file_load.h"

std::string CloneRecords::Name(std::size_t k) const {
  const char* p = bytes_.data() + k * stride_ + name_at_;
  std::string name;
  for (std::size_t j = 0; j < name_width_; ++j) {
    std::uint32_t c = 0;
    std::memcpy(&c, p + 4 * j, 4);
    if (c == 0) break;  // the padding of a shorter name
    name.push_back(static_cast<char>(c));
  }
  return name;
}

std::int32_t CloneRecords::Code(std::size_t k) const {
  std::int32_t code = 0;
  std::memcpy(&code, bytes_.data() + k * stride_ + code_at_, sizeof code);
  return code;
}

Real CloneRecords::Value(std::size_t k, int j) const {
  return LoadReal(bytes_.data() + k * stride_ + value_at_[j]);
}

RealColumn CloneRecords::Column(int j) const {
  return {reinterpret_cast<const std::byte*>(bytes_.data()) + value_at_[j], static_cast<std::ptrdiff_t>(stride_)};
}

bool ReadCloneRecords(const std::string& path, CloneRecords& records, std::string& error, int threads) {
  CloneFileLoad load(ParseNumber);
  if (load.Survey(path, threads, {}, error) != CloneLoadEnd::kDone) return false;
  const CloneFileShape& shape = load.shape();
  // Each record: the values' 16-byte slots, the code, then the name's characters.
  CloneRecordLayout layout;
  for (int j = 0; j < kCloneValues; ++j) layout.value[j] = static_cast<std::size_t>(j) * kRealSlotBytes;
  layout.code = kCloneValues * kRealSlotBytes;
  layout.name = layout.code + sizeof(std::int32_t);
  layout.name_width = shape.name_width;
  // Rounds the record up to a multiple of 16, so that the value slots keep the same alignment in
  // every record. With 12-character names, the 4 bytes of code and 48 of name make 52, padded to
  // 64.
  layout.stride = (layout.name + 4 * shape.name_width + 15) / 16 * 16;

  records = CloneRecords();
  records.epoch_ = shape.epoch;
  records.count_ = static_cast<std::size_t>(shape.records);
  records.name_width_ = shape.name_width;
  records.stride_ = layout.stride;
  records.code_at_ = layout.code;
  records.name_at_ = layout.name;
  for (int j = 0; j < kCloneValues; ++j) records.value_at_[j] = layout.value[j];
  records.bytes_.assign(records.count_ * layout.stride, 0);
  if (load.Parse(layout, records.bytes_.data(), threads, {}, error) != CloneLoadEnd::kDone) {
    // Drops a half-filled buffer, whereas a failed survey leaves the caller's records untouched.
    records = CloneRecords();
    return false;
  }
  return true;
}
