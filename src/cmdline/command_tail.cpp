// The command tail cut into switch records.
//
// Blanks outside quotes are dropped; a quoted stretch is kept with bit 7 set
// on each of its characters, so that a quoted "/" or "=" is not taken for a
// cut and a quoted blank survives. The joined text always begins with "/",
// and each record is cut off at the next "/"; its name and value part at
// the first "=".
#include "cmdline/command_tail.h"

namespace velt {
namespace {

constexpr char kSingleQuote = '\'';
constexpr char kDoubleQuote = '"';
constexpr char kSlash = '/';
constexpr char kEquals = '=';

// Quote states while joining.
constexpr std::uint8_t kOutsideQuotes = 0;
constexpr std::uint8_t kInSingleQuotes = 1;
constexpr std::uint8_t kInDoubleQuotes = 2;

// What the steps of one ParseCommandTail call share. The current record is
// always the last one of the list.
struct TailCutState {
  explicit TailCutState(SwitchList& records) : list(records) {}
  WholeText pending_text;
  std::uint8_t quote_state = kOutsideQuotes;
  SwitchList& list;
};

char WithBit7(char c) {
  return static_cast<char>(static_cast<unsigned char>(c) | 0x80);
}
char WithoutBit7(char c) {
  return static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
}

// Fills pending_text from the tail and gives the quote state at its end.
std::int16_t JoinCommandTail(std::string_view tail, TailCutState& state) {
  state.pending_text.Clear();
  state.quote_state = kOutsideQuotes;
  for (char c : tail) {
    switch (state.quote_state) {
      case kOutsideQuotes:
        if (c == ' ') {
          // dropped
        } else if (c == kSingleQuote) {
          state.quote_state = kInSingleQuotes;
        } else if (c == kDoubleQuote) {
          state.quote_state = kInDoubleQuotes;
        } else {
          state.pending_text.Append(c);
        }
        break;
      case kInSingleQuotes:
        if (c == kSingleQuote) {
          state.quote_state = kOutsideQuotes;
        } else {
          state.pending_text.Append(WithBit7(c));
        }
        break;
      default:  // kInDoubleQuotes
        if (c == kDoubleQuote) {
          state.quote_state = kOutsideQuotes;
        } else {
          state.pending_text.Append(WithBit7(c));
        }
        break;
    }
  }
  // Every record, the first one too, is cut off behind a "/". The text is
  // held whole: nothing of a long tail is lost.
  if (!state.pending_text.Empty() && state.pending_text.At(1) != kSlash) {
    state.pending_text.Insert("/", 1);
  }
  return static_cast<std::int16_t>(state.quote_state);
}

// A new empty record behind the last one; it becomes the current record.
void AppendSwitch(TailCutState& state) {
  state.list.emplace_back();
}

// Cuts the next item off pending_text (which begins with "/") into the
// current record.
void SplitNextSwitch(TailCutState& state) {
  WholeText& pending = state.pending_text;
  pending.Delete(1, 1);
  WholeText item;
  std::size_t slash = pending.Pos(kSlash);
  if (slash != 0) {
    item = pending.Copy(1, slash - 1);
    pending.Delete(1, slash - 1);
  } else {
    item = pending;
    pending.Clear();
  }

  SwitchRecord& record = state.list.back();
  WholeText value_text;
  std::size_t equals = item.Pos(kEquals);
  if (equals != 0) {
    record.name = item.Copy(1, equals - 1);
    value_text = item.Copy(equals + 1, item.Length());
  } else {
    record.name = item;
  }
  record.value.Clear();
  for (std::size_t i = 0; i < value_text.Length(); ++i) {
    record.value.Append(WithoutBit7(value_text[i]));
  }
}

}  // namespace

std::int16_t ParseCommandTail(std::string_view tail, SwitchList& list) {
  list.clear();
  TailCutState state(list);
  std::int16_t quote_state = JoinCommandTail(tail, state);
  if (state.pending_text.Empty()) return quote_state;
  list.emplace_back();
  SplitNextSwitch(state);
  while (state.pending_text.Pos(kSlash) != 0) {
    AppendSwitch(state);
    SplitNextSwitch(state);
  }
  return quote_state;
}

}  // namespace velt
