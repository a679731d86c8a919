#ifndef KORLEX_TEXT_COUNTED_STRING_H_
#define KORLEX_TEXT_COUNTED_STRING_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korlex {

// A length byte followed by at most Capacity CP437 bytes: the system's one
// string type. The capacity is part of the type, and every way of putting
// text into a CountedString cuts it to that capacity, so no value can ever be
// longer than its declared room.
template <int Capacity>
class CountedString {
  static_assert(Capacity >= 0 && Capacity <= 255,
                "a counted string holds at most 255 characters");

 public:
  static constexpr int kCapacity = Capacity;

  CountedString() = default;
  // Cuts `text` to the capacity.
  CountedString(std::string_view text) { Assign(text); }  // NOLINT
  template <int Other>
  CountedString(const CountedString<Other>& other) {  // NOLINT
    Assign(other.view());
  }
  CountedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  template <int Other>
  CountedString& operator=(const CountedString<Other>& other) {
    Assign(other.view());
    return *this;
  }

  // Replaces the text with `text`, cut to the capacity.
  void Assign(std::string_view text) {
    length_ = static_cast<uint8_t>(
        std::min<size_t>(text.size(), static_cast<size_t>(Capacity)));
    if (length_ > 0) std::memcpy(chars_, text.data(), length_);
  }
  // Replaces the text with the counted text stored at `counted`: a length
  // byte and, after it, Capacity bytes that are all readable. The room is
  // copied whole and the length cut to the capacity.
  void AssignCounted(const void* counted) {
    static_assert(sizeof(CountedString) == Capacity + 1);
    std::memcpy(&length_, counted, 1);
    std::memcpy(chars_, static_cast<const char*>(counted) + 1, sizeof chars_);
    if (length_ > Capacity) length_ = static_cast<uint8_t>(Capacity);
  }
  // Appends as much of `text` as still fits.
  void Append(std::string_view text) {
    size_t room = static_cast<size_t>(Capacity) - length_;
    size_t n = std::min(room, text.size());
    if (n > 0) std::memcpy(chars_ + length_, text.data(), n);
    length_ = static_cast<uint8_t>(length_ + n);
  }
  void Clear() { length_ = 0; }

  int length() const { return length_; }
  bool empty() const { return length_ == 0; }
  // Character at 1-based position i (1 to length()).
  uint8_t at(int i) const { return static_cast<uint8_t>(chars_[i - 1]); }
  const char* data() const { return chars_; }
  std::string_view view() const { return std::string_view(chars_, length_); }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const CountedString& a, const CountedString& b) {
    return a.view() == b.view();
  }

 private:
  uint8_t length_ = 0;
  char chars_[Capacity > 0 ? Capacity : 1] = {};
};

}  // namespace korlex

#endif  // KORLEX_TEXT_COUNTED_STRING_H_
