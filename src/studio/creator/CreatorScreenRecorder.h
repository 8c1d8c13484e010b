#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// What the studio controller needs of a screen recorder: availability, the microphone and camera
// switches, start, and stop into a given movie file. Handlers may run on any thread; an error is
// its description.
class CreatorScreenRecorder {
 public:
  using Handler = std::function<void(std::optional<std::string> error)>;
  virtual ~CreatorScreenRecorder() = default;

  virtual bool isAvailable() const = 0;
  virtual void setMicrophoneEnabled(bool enabled) = 0;
  virtual void setCameraEnabled(bool enabled) = 0;
  virtual void startRecording(Handler handler) = 0;
  virtual void stopRecording(const std::filesystem::path& output, Handler handler) = 0;
};
