// The command-line text into options, words, the day count and the
// rotation switch.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clean/command_line.h"
#include "fuzz/check.h"

using ovix::core::String;

namespace {

// The day count as the C library reads it (strtoll stops at the first NUL,
// as a C string would), brought into the int range.
int referenceDayCount(const std::string& word) {
  const std::string text = word.c_str();
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const String text(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<String> words = ovix::clean::splitWords(text);

  // The words are the text with its runs of blanks collapsed and its ends
  // trimmed: none is empty, none holds a blank, and joined they give it back.
  std::string collapsed;
  for (const char c : text) {
    if (c != ' ') {
      collapsed.push_back(c);
    } else if (!collapsed.empty() && collapsed.back() != ' ') {
      collapsed.push_back(' ');
    }
  }
  if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  std::string joined;
  for (const String& word : words) {
    FUZZ_CHECK(!word.empty());
    FUZZ_CHECK(word.find(' ') == std::string::npos);
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  FUZZ_CHECK(joined == collapsed);

  FUZZ_CHECK(ovix::clean::rotationRequested(words) == (words.size() >= 2 && words[1] == "true"));

  // The options are taken out wherever they stand, up to a word "--": the
  // words left are the others, in their order, and none before the "--"
  // looks like an option. Whatever is refused is a word of the text.
  const ovix::clean::Options options = ovix::clean::readOptions(text);
  std::vector<String> expected;
  bool ended = false;
  const std::string quoted = "--metrics=\"";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const String& word = words[i];
    const bool optionLike = word.size() >= 2 && word[0] == '-' &&
                            (word[1] == '-' || (word[1] >= 'a' && word[1] <= 'z') ||
                             (word[1] >= 'A' && word[1] <= 'Z'));
    if (ended || !optionLike) {
      expected.push_back(word);
    } else if (word == "--") {
      ended = true;
    } else if (word.starts_with(quoted) && !(word.size() > quoted.size() && word.ends_with('"'))) {
      // A quoted value runs on to the word that closes it, where one does.
      std::size_t last = i + 1;
      while (last < words.size() && !words[last].ends_with('"')) ++last;
      if (last < words.size()) i = last;
    }
  }
  FUZZ_CHECK(options.words == expected);
  for (const std::string* refused : {&options.unknown, &options.invalid}) {
    FUZZ_CHECK(refused->empty() || std::find(words.begin(), words.end(), *refused) != words.end());
  }
  FUZZ_CHECK(options.signalPidFile.empty() || !options.signalName.empty());
  // A floor of free space is a share from 1 to 100 or a positive number of
  // bytes, never both, and never from a value it refused.
  if (options.keepFree) {
    const ovix::sweep::FreeSpaceFloor& floor = *options.keepFree;
    FUZZ_CHECK(floor.percent == 0 ? floor.bytes > 0 : floor.percent <= 100 && floor.bytes == 0);
    FUZZ_CHECK(options.invalid != "--keep-free=" + floor.amount);
  }

  FUZZ_CHECK(ovix::clean::readDayCount(text) == referenceDayCount(text));
  for (const String& word : words)
    FUZZ_CHECK(ovix::clean::readDayCount(word) == referenceDayCount(word));
  return 0;
}
