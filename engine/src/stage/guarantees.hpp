#pragma once
// Per-cell guarantees: eight properties of the parts at one onset that the
// finishing passes leave and the voice-leading stage must not take away
// (a chord tone in the bass, the root and third sounded, a root-position
// first and last chord, parts clear of the tune, the shape of quartal
// stacks). Which of them a request keeps depends on its cell.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "song/model.hpp"

namespace harmony_core::engine::voice_leading_stage::guarantees {

using model::Part;
using model::TuneNote;

inline constexpr std::uint8_t kBassGuard = 0x01;
inline constexpr std::uint8_t kCrowding = 0x02;
inline constexpr std::uint8_t kQuartalAbove = 0x04;
inline constexpr std::uint8_t kQuartalBoth = 0x08;
inline constexpr std::uint8_t kTransparency = 0x10;
inline constexpr std::uint8_t kRootCoverage = 0x20;
inline constexpr std::uint8_t kThirdCoverage = 0x40;
inline constexpr std::uint8_t kStructuralBass = 0x80;

// The chord expected at one tune position.
struct Plan {
  std::optional<double> root;
  std::vector<double> pcs;
  std::optional<std::string> quality;
  friend bool operator==(const Plan&, const Plan&) = default;
};

std::vector<Plan> plans_of(const std::optional<std::vector<std::vector<double>>>& pcs,
                           const std::optional<std::vector<double>>& roots,
                           const std::optional<std::vector<std::string>>& qualities, std::size_t count);
std::uint8_t classes_in_cell(std::string_view preset, std::size_t voices, std::optional<std::string_view> placement,
                             bool above_count_given);
// The kept guarantees the parts break at onset a.
std::uint8_t classes_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                        std::uint8_t kept, std::size_t a);
// What the bass guard and the coverage read of one onset's tune note and
// plan, as bit sets of whole classes; `whole` when the tune's pitch, the root
// and every chord class are whole numbers (else the checks read the doubles).
struct OnsetClasses {
  double tune_pitch = 0;  // the pitch the classes were taken from
  bool whole = false;
  bool rooted = false;
  std::uint16_t tune = 0;       // the tune's class
  std::uint16_t members = 0;    // the plan's classes
  std::uint16_t bass_fine = 0;  // the root and the third and fifth above it
  std::uint16_t roots = 0;      // members that are the root
  std::uint16_t thirds = 0;     // members a third above the root
};
std::vector<OnsetClasses> onset_classes(std::span<const TuneNote> tune, std::span<const Plan> plans);

// Whether the parts break any of `classes` at onset a of the song: the
// answer of `(classes_at(...) & classes) != 0`, given at the first broken
// one. The song's onset index, where it fits the parts, says which note of
// each part is heard; `quick`, from `onset_classes` over the same tune and
// plans (or empty), answers the bass guard and the coverage in bits where
// every heard pitch is whole.
bool breaks_any(const model::SongView& song, std::span<const Part> parts, std::span<const Plan> plans,
                std::span<const OnsetClasses> quick, std::uint8_t classes, std::size_t a);
// The same with the song's onset index checked beforehand: `fitting` is the
// index when it fits the parts, else null.
bool breaks_any(const model::SongView& song, std::span<const Part> parts, std::span<const Plan> plans,
                std::span<const OnsetClasses> quick, std::uint8_t classes, std::size_t a,
                const context::OnsetIndex* fitting);

enum class Bass : std::uint8_t { Fine, ChordMember, Foreign };
enum class Transparency : std::uint8_t { Broken, Octave, Fine };
enum class Structural : std::uint8_t { Fine, SixFour, Other };
enum class Role : std::uint8_t { Root = 0, Third, Fifth, Seventh, Other };

Bass bass_guard_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                   std::size_t a);
bool crowding_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                 std::size_t a);
bool quartal_above_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::size_t a);
bool quartal_both_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                     std::size_t a);
Transparency transparency_at(const TuneNote& tune, std::span<const Part> parts);
std::vector<Role> coverage_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a);
Structural structural_bass_at(std::span<const TuneNote> tune, std::span<const Part> parts, std::span<const Plan> plans,
                              std::size_t a);
// Whether each of these very parts is paired note for note with the tune,
// worked out once and installed on this thread for the scope's lifetime: the
// checks above then read it instead of comparing every start again. The
// parts' note starts must stay unchanged while the scope lives; the previous
// scope comes back when it ends.
class [[nodiscard]] AlignmentScope {
 public:
  AlignmentScope(std::span<const TuneNote> tune, std::span<const Part> parts);
  ~AlignmentScope();
  AlignmentScope(const AlignmentScope&) = delete;
  AlignmentScope& operator=(const AlignmentScope&) = delete;

  // Whether the installed scope was built for this tune and these parts.
  static bool serves(std::span<const TuneNote> tune, std::span<const Part> parts);
  // The installed scope's alignment of each part when it serves these parts,
  // else null.
  static const std::vector<bool>* flags(std::span<const TuneNote> tune, std::span<const Part> parts);
  // Whether `part` is aligned with `tune`: from the installed scope when the
  // part is one of its own, else by comparing the starts.
  static bool aligned(std::span<const TuneNote> tune, const Part& part);

 private:
  std::span<const TuneNote> tune_;
  std::span<const Part> parts_;
  std::vector<bool> aligned_;
  const AlignmentScope* previous_;
};

// (third, fifth) above the root in semitones.
std::pair<double, double> quality_intervals(std::string_view quality);

}  // namespace harmony_core::engine::voice_leading_stage::guarantees
