/*
 * Simulates a four-seat voice lobby in memory and draws a bar over it. The constructor seeds the
 * room code and the speakers; a caller's clock then drives pulseSimulatedChatter, which writes a
 * level into each speaker. The bar reads those levels, the mute flags and the voice switch to
 * colour the dots, and its button writes the switch back to the same lobby.
 */
#include "studio/lobby/KezFriendslopLobbyControllerV1020.h"

#include <cmath>
#include <random>

#include "platform/ui/Colors.h"

using namespace platform::ui;

namespace {

// The ids are what toggleMute searches for and what the dot tags are built from, so they must stay
// distinct.
std::vector<KezProximityVoiceSpeakerV1020> initialSpeakers(const std::string& localName) {
  const float3 still{0.0f, 0.0f, 0.0f};
  return {
      KezProximityVoiceSpeakerV1020("p1", localName, {0.0f, 1.4f, 0.0f}, still, 0, false, true, 0.18f),
      KezProximityVoiceSpeakerV1020("p2", "Kai (Co-Op)", {-2.4f, 1.4f, -1.2f}, still, 0, false, false, 0.42f),
      KezProximityVoiceSpeakerV1020("p3", "Mina (Co-Op)", {3.1f, 1.4f, -2.5f}, still, 0, false, false, 0.12f),
      KezProximityVoiceSpeakerV1020("p4", "Dex (Winch)", {0.5f, 4.2f, -5.0f}, still, 1, false, false, 0.3f),
  };
}

}  // namespace

std::string KezFriendslopLobbyControllerV1020::makeRoomCode(const std::string& prefix) {
  // One generator per thread, seeded on first use, so this static function needs no lock and
  // successive codes continue one random sequence.
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<int> digits(1000, 9999);
  return prefix + "-" + std::to_string(digits(generator));
}

// Both properties take the address of objectWillChange, which the class declares ahead of them so
// that it is constructed first.
KezFriendslopLobbyControllerV1020::KezFriendslopLobbyControllerV1020(const std::string& prefix,
                                                                     const std::string& localName)
    : roomCode(makeRoomCode(prefix), &objectWillChange),
      speakers(initialSpeakers(localName), &objectWillChange) {}

void KezFriendslopLobbyControllerV1020::regenerateRoomCode(const std::string& prefix) {
  // Set before the banner, which reads the new code back from the property.
  roomCode = makeRoomCode(prefix);
  connectionBanner = "New 4P Room " + *roomCode + " Open!";
}

void KezFriendslopLobbyControllerV1020::toggleMute(const std::string& speakerID) {
  // The search only reads, so an unknown id returns without a notification. The first match is
  // flipped and ends the loop.
  const auto& list = *speakers;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id() != speakerID) continue;
    speakers.modify([i](std::vector<KezProximityVoiceSpeakerV1020>& s) { s[i].isMuted = !s[i].isMuted; });
    return;
  }
}

void KezFriendslopLobbyControllerV1020::pulseSimulatedChatter(float time) {
  if (speakers->empty()) return;
  // Swings between 0.18 and 0.43, so a live local microphone is above the bar's 0.2 speaking
  // threshold most of the time.
  const float base = std::fabs(std::sin(time * 3.1f)) * 0.25f + 0.18f;
  for (std::size_t i = 0; i < speakers->size(); ++i) {
    const KezProximityVoiceSpeakerV1020& speaker = speakers.value()[i];
    float level = 0.04f;
    // Mute and the voice switch come first and silence the local player and teammates alike; the
    // microphone switch matters to the local player alone.
    if (speaker.isMuted || !*isProximityVoiceEnabled) {
      level = 0.0f;
    } else if (speaker.isLocalPlayer) {
      level = *isMicLive ? base : 0.0f;
    } else {
      const float fi = static_cast<float>(i);
      // The index shifts both phase and speed, so teammates do not talk in unison: index 1 follows
      // sin(2.1 + 2.5 * time).
      const float h = std::sin(fi * 2.1f + time * (fi * 0.7f + 1.8f));
      // Only the wave's crest counts as speech: a peak of 1 gives 0.945, and h must pass about
      // 0.645 to light the dot. Below the crest a faint 0.04 remains.
      level = h > 0.55f ? (h - 0.55f) * 2.1f : 0.04f;
    }
    // One notification per speaker.
    speakers.modify(
        [i, level](std::vector<KezProximityVoiceSpeakerV1020>& s) { s[i].voiceActivityLevel = level; });
  }
}

View KezFriendslopVoiceBarV1020::body() const {
  // The button's action keeps this plain pointer, which owns nothing, so the lobby must outlive
  // the view. It must not be null either, as the next line reads through it.
  KezFriendslopLobbyControllerV1020* model = lobby.get();
  const bool voiceOn = *model->isProximityVoiceEnabled;
  const View roomPill = Text(*model->roomCode)
                            .font(11, FontWeight::black, FontDesign::monospaced)
                            .foreground(colors::cyan())
                            .padding(8, 4)
                            .background(colors::cyan().opacity(0.16), CapsuleShape())
                            .tag("voiceBar.room");
  // The action flips the value current at the press, not the voiceOn captured for drawing.
  const View voiceButton =
      Button([model] { model->isProximityVoiceEnabled = !*model->isProximityVoiceEnabled; },
             HStack(VAlign::center, 4,
                    {SymbolImage(voiceOn ? "waveform.circle.fill" : "speaker.slash.fill"),
                     Text(voiceOn ? "3D Voice" : "Voice Off")})
                 .font(11, FontWeight::bold)
                 .foreground(voiceOn ? colors::green() : colors::secondary()))
          .tag("voiceBar.voice");
  std::vector<View> dots;
  for (const KezProximityVoiceSpeakerV1020& speaker : *model->speakers) {
    const bool speaking = speaker.voiceActivityLevel > 0.2f && !speaker.isMuted && voiceOn;
    const Color fill = speaker.isMuted ? colors::red().opacity(0.6)
                       : speaking      ? colors::green()
                                       : colors::white().opacity(0.25);
    // A speaking ring is 13.95 across but sits in a 9 by 9 frame, so it overhangs and the row does
    // not shift. A silent speaker keeps the ring, drawn clear.
    const double ring = speaking ? 9 * 1.55 : 9;
    dots.push_back(
        ZStack(Alignment::center(),
               {FilledShape(CircleShape(), fill).frame(9, 9),
                StrokedShape(CircleShape(), speaking ? colors::green().opacity(0.9) : Color::clear(), 2)
                    .frame(ring, ring)})
            .frame(9, 9)
            .tag("voiceBar.dot." + speaker.id()));
  }
  return HStack(VAlign::center, 8, {roomPill, voiceButton, HStack(VAlign::center, 5, std::move(dots))})
      .padding(10, 6)
      .background(Material::ultraThin, CapsuleShape())
      .border(CapsuleShape(), colors::white().opacity(0.18), 1)
      .tag("voiceBar");
}
