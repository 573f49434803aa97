#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace linkcaster::journal {

// That a run's recording stopped, kept beside the journal (FILE-stopped, a line a run) for when
// even the journal's own small write saying so fails, as on a disk that filled during the run.
// A note in the program's memory would die with it, and the tool ends while the disk is still
// full; a file lasts, and one that a run reserved room in when it began, while the disk had
// room, can still take a line once the disk is full. The next program to write the journal turns
// the notes into the runs' marks and empties the file; readers take them as marks meanwhile.
class StopNotes {
  public:
    struct Note {
        std::string started;  // when the run began, as the journal has it: a run of this journal
        std::string why;
    };
    using Notes = std::map<std::int64_t, Note>;  // by run

    explicit StopNotes(const std::filesystem::path& journal);
    ~StopNotes();
    StopNotes(StopNotes&&) noexcept;
    StopNotes& operator=(StopNotes&&) noexcept;

    // Makes the file when missing and reserves room in it for notes, without moving its end, where
    // the system can (Linux; Windows, for as long as this object lives). Nothing when the file
    // cannot be made: a note then needs room of its own.
    void reserve();
    // Notes that `run`, begun at `started`, stopped being recorded for `why`: at the file's end,
    // in the room this object reserved. Throws std::system_error when the file cannot take it.
    void add(std::int64_t run, std::string_view started, std::string_view why) const;
    // The notes in the file; none when there is no file.
    Notes read() const;
    // Hands the notes to `take` and empties the file, keeping its room, once `take` says they are
    // kept elsewhere; no note added meanwhile is lost. Does nothing when there are none, when
    // another program keeps the file busy, or when it cannot be written.
    void takeAll(const std::function<bool(const Notes& notes)>& take);

  private:
    // Windows frees the room reserved past a file's end when the handle that reserved it closes:
    // that handle, kept open, and written through. Elsewhere the room stays with the file.
    struct Room;

    std::filesystem::path file_;
    std::unique_ptr<Room> room_;
};

}  // namespace linkcaster::journal
