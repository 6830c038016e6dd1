#include "output/kept_destinations.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "platform/kept_files.h"
#include "platform/system_file.h"

namespace {

// From the benchmark: the destinations that a month of a mailing-list archive goes to (about
// thirty lists and the rest) fit with room to spare; more only keeps more locks for longer.
constexpr std::size_t kRoomChosen = 64;
constexpr std::size_t kDescriptorsForTheRest = 16;

std::array<KeptDestination, kRoomChosen> g_kept;
// Each slot's hash with its lowest bit set, 0 for a free slot: the search for a destination,
// once a mail, reads these few words instead of every slot.
std::array<std::size_t, kRoomChosen> g_tags{};
// The slot a tag was last kept in, by a byte of the tag: most searches look at one slot. A hint,
// checked before it is believed.
std::array<std::uint8_t, 256> g_slot_hint{};
static_assert(kRoomChosen <= 256, "a slot's number fits in a byte");

std::size_t hint_of(std::size_t tag) { return (tag >> 1) & 0xFF; }
std::uint64_t g_uses = 0;
DosWriter* g_opening = nullptr;
// (A vector, empty until a closing fails: nothing is allocated before the run starts.)
std::vector<std::string> g_failed_closings;

std::size_t room() {
  static const std::size_t room = [] {
    const std::size_t allowed = open_files_allowed();
    if (allowed == 0) return kRoomChosen;
    const std::size_t spare =
        allowed > kDescriptorsForTheRest ? (allowed - kDescriptorsForTheRest) / 4 : 0;
    return std::clamp<std::size_t>(spare, 1, kRoomChosen);
  }();
  return room;
}

KeptDestination* slot_of(DosWriter& writer) {
  for (std::size_t i = 0; i < room(); ++i) {
    if (g_kept[i].last_use != 0 && &g_kept[i].writer == &writer) return &g_kept[i];
  }
  return nullptr;
}

std::size_t& tag_of(const KeptDestination& kept) {
  return g_tags[static_cast<std::size_t>(&kept - g_kept.data())];
}

void free_slot(KeptDestination& kept) {
  kept.last_use = 0;
  tag_of(kept) = 0;
  kept.writer = DosWriter{};
  kept.dos_path.clear();
  kept.shown_line.clear();
  kept.noted_for_input = 0;
}

bool close_slot(KeptDestination& kept) {
  const bool closed = dos_close_writer(kept.writer);
  if (!closed) g_failed_closings.push_back(kept.dos_path);
  free_slot(kept);
  return closed;
}

}  // namespace

std::size_t kept_destination_room() { return room(); }

KeptDestination* find_kept_destination(std::string_view dos_path) {
  const std::size_t tag = std::hash<std::string_view>{}(dos_path) | 1;
  const std::size_t slots = room();
  const auto taken = [&](std::size_t i) {
    KeptDestination& kept = g_kept[i];
    if (g_tags[i] != tag || kept.last_use == 0 || kept.dos_path != dos_path) return false;
    kept.last_use = ++g_uses;
    return true;
  };
  const std::size_t hinted = g_slot_hint[hint_of(tag)];
  if (hinted < slots && taken(hinted)) return &g_kept[hinted];
  for (std::size_t i = 0; i < slots; ++i) {
    if (taken(i)) {
      g_slot_hint[hint_of(tag)] = static_cast<std::uint8_t>(i);
      return &g_kept[i];
    }
  }
  return nullptr;
}

namespace {

// The file services close the kept destinations before they wait for a lock, and one of them
// when descriptors run out (platform/kept_files.h).
const FileKeeper kKeeper = {[] { (void)close_kept_destinations(); },
                            close_least_used_kept_destination};

}  // namespace

KeptDestination& keep_destination_open(std::string_view dos_path, DosWriter&& opened) {
  set_file_keeper(&kKeeper);
  KeptDestination* slot = &g_kept[0];
  for (std::size_t i = 0; i < room(); ++i) {
    if (g_kept[i].last_use < slot->last_use) slot = &g_kept[i];
    if (slot->last_use == 0) break;
  }
  if (slot->last_use != 0) (void)close_slot(*slot);
  // The writer is in the set before its path is copied: should memory run out on the copy, the
  // file it opened is taken back with the rest.
  slot->writer = std::move(opened);
  g_opening = nullptr;
  slot->last_use = ++g_uses;
  tag_of(*slot) = std::hash<std::string_view>{}(dos_path) | 1;
  g_slot_hint[hint_of(tag_of(*slot))] = static_cast<std::uint8_t>(slot - g_kept.data());
  slot->dos_path.assign(dos_path);
  return *slot;
}

bool close_kept_destination(DosWriter& writer) {
  KeptDestination* kept = slot_of(writer);
  return kept != nullptr ? close_slot(*kept) : dos_close_writer(writer);
}

DosWriter take_kept_destination(DosWriter& writer) {
  KeptDestination* kept = slot_of(writer);
  if (kept == nullptr) return std::move(writer);
  DosWriter taken = std::move(kept->writer);
  free_slot(*kept);
  return taken;
}

bool close_kept_destination_of(std::uint64_t device, std::uint64_t inode) {
  bool closed = true;
  for (std::size_t i = 0; i < room(); ++i) {
    KeptDestination& kept = g_kept[i];
    if (kept.last_use != 0 && kept.writer.device == device && kept.writer.inode == inode) {
      closed = close_slot(kept) && closed;
    }
  }
  return closed;
}

bool close_least_used_kept_destination() {
  KeptDestination* oldest = nullptr;
  for (std::size_t i = 0; i < room(); ++i) {
    if (g_kept[i].last_use != 0 && (oldest == nullptr || g_kept[i].last_use < oldest->last_use)) {
      oldest = &g_kept[i];
    }
  }
  if (oldest == nullptr) return false;
  (void)close_slot(*oldest);
  return true;
}

bool close_kept_destinations() {
  bool closed = true;
  for (std::size_t i = 0; i < room(); ++i) {
    if (g_kept[i].last_use != 0) closed = close_slot(g_kept[i]) && closed;
  }
  return closed;
}

void watch_destination_opening(DosWriter* writer) { g_opening = writer; }

void take_back_kept_destinations(void (*left)(const std::string& dos_path, std::int64_t at)) {
  // A file made for a writer not yet kept holds nothing of any mail.
  if (g_opening != nullptr && g_opening->fd != kNoFile && g_opening->created) {
    (void)dos_discard(*g_opening);
  }
  g_opening = nullptr;
  for (std::size_t i = 0; i < room(); ++i) {
    KeptDestination& kept = g_kept[i];
    if (kept.last_use == 0) continue;
    DosWriter& w = kept.writer;
    if (w.used > 0 || w.written > 0 || w.created) {
      const std::int64_t at = dos_discard(w);
      if (at >= 0) left(kept.dos_path, at);
      kept.last_use = 0;  // the slot is left as it is: nothing more is done in this run
    } else {
      (void)dos_close_writer(w);
      kept.last_use = 0;
    }
    tag_of(kept) = 0;
  }
}

bool take_failed_closing(std::string& dos_path) {
  if (g_failed_closings.empty()) return false;
  dos_path = std::move(g_failed_closings.front());
  g_failed_closings.erase(g_failed_closings.begin());
  return true;
}
