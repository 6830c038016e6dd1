#include "config/pattern_table.h"

#include <cstring>
#include <string_view>

#include "platform/work_memory.h"
#include "text/sjis.h"

PatternTable pattern_table;

namespace {

char* copy_text(const char* text) {
  const std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(work_alloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void release(PatternEntry& entry) {
  work_free(entry.header);
  work_free(entry.search);
  work_free(entry.destination);
  entry = PatternEntry{};
}

const PatternEntry* entry_at(int index) {
  if (pattern_table.slots == nullptr || index < 0 || index >= pattern_table.count) return nullptr;
  return &pattern_table.slots[index];
}

}  // namespace

int pattern_table_create() {
  auto* slots = static_cast<PatternEntry*>(work_alloc(sizeof(PatternEntry) * kPatternSlots));
  if (slots == nullptr) return -1;
  for (int i = 0; i < kPatternSlots; ++i) slots[i] = PatternEntry{};
  pattern_table.slots = slots;
  pattern_table.count = 0;
  return 0;
}

int pattern_table_add(const char* header, const char* search, const char* destination, int line) {
  if (pattern_table.slots == nullptr) return -1;
  // Slots run from 0 to 51, so a count of 52 has to be turned away before the next line forms a
  // reference behind the array.
  if (pattern_table.count == kPatternSlots) return -2;
  PatternEntry& slot = pattern_table.slots[pattern_table.count];
  slot.header = copy_text(header);
  slot.search = copy_text(search);
  slot.destination = copy_text(destination);
  // The count has not moved yet, so a half-copied entry is invisible to lookups; release() blanks
  // the slot and the next add uses it again.
  if (slot.header == nullptr || slot.search == nullptr || slot.destination == nullptr) {
    release(slot);
    return -1;
  }
  slot.line = line;
  ++pattern_table.count;
  return 0;
}

const char* pattern_header_at(int index) {
  const PatternEntry* entry = entry_at(index);
  return entry ? entry->header : nullptr;
}

const char* pattern_search_at(int index) {
  const PatternEntry* entry = entry_at(index);
  return entry ? entry->search : nullptr;
}

const char* pattern_destination_at(int index) {
  const PatternEntry* entry = entry_at(index);
  return entry ? entry->destination : nullptr;
}

int pattern_line_at(int index) {
  const PatternEntry* entry = entry_at(index);
  return entry ? entry->line : 0;
}

bool pattern_takes_key(std::string_view header, std::string_view search, std::string_view key) {
  return begins_with_nocase(key, header) &&
         key.substr(header.size()).find(search) != std::string_view::npos;
}

int pattern_fallback_index(const char* key) {
  for (int i = 0; i < pattern_table.count; ++i) {
    const PatternEntry& entry = pattern_table.slots[i];
    if (pattern_takes_key(entry.header, entry.search, key)) return i;
  }
  return -1;
}

const char* pattern_find_fallback(const char* key) {
  return pattern_destination_at(pattern_fallback_index(key));
}

void pattern_table_destroy() {
  if (pattern_table.slots == nullptr) return;
  for (int i = 0; i < pattern_table.count; ++i) release(pattern_table.slots[i]);
  work_free(pattern_table.slots);
  // Resetting both fields makes a second destroy return early and keeps the lookups off the freed
  // array.
  pattern_table = PatternTable{};
}
