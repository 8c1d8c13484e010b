#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <vector>

#include "platform/vision/PersonSegmenter.h"

namespace platform::vision {

std::filesystem::path defaultFaceCascadePath() {
  return "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
}

namespace {

// Work happens on frames shrunk to at most this width: the background model and the cascade cost
// per pixel, and the mask is stretched back to the frame anyway.
constexpr int kWorkWidth = 160;

class ClassicalPersonSegmenter final : public PersonSegmenter {
 public:
  explicit ClassicalPersonSegmenter(const std::filesystem::path& cascade) {
    std::error_code ignored;
    if (std::filesystem::exists(cascade, ignored)) {
      try {
        haveCascade_ = faces_.load(cascade.string());
      } catch (const cv::Exception&) {
        haveCascade_ = false;
      }
    }
  }

  std::optional<GrayImage> segment(const BgraImage& frame) override {
    if (frame.empty() || frame.bytes().size() != static_cast<std::size_t>(frame.width()) * frame.height() * 4)
      return std::nullopt;
    try {
      return segmentOrThrow(frame);
    } catch (const cv::Exception&) {
      return std::nullopt;
    }
  }

 private:
  // The room model follows the room at this rate per frame (a time constant of about 3 s at
  // 30 fps), so light and camera drift are absorbed; the person is never learned into it.
  static constexpr double kRoomRate = 0.01;
  // Room uncovered inside the person's mask (see learnRoom) is learned faster, in about a second.
  static constexpr double kUncoveredRate = 0.05;
  // A pixel differs from the room when one of its channels is this far from the model.
  static constexpr double kRoomDistance = 28;
  // When most of the frame differs at once the light or the camera changed: start again.
  static constexpr double kRelearnShare = 0.6;

  GrayImage segmentOrThrow(const BgraImage& frame) {
    const cv::Mat input(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()));
    const int workWidth = std::min(kWorkWidth, frame.width());
    const int workHeight = std::max(1, frame.height() * workWidth / frame.width());
    cv::Mat small, bgr, gray;
    cv::resize(input, small, cv::Size(workWidth, workHeight), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(small, gray, cv::COLOR_BGRA2GRAY);

    // What differs from the learned room. The room model learns only the room (see learnRoom),
    // so a person who stops moving keeps differing from it for as long as they stay.
    const bool relearn = room_.size() != bgr.size();
    if (relearn) bgr.convertTo(room_, CV_32FC3);
    cv::Mat moving = differsFromRoom(bgr);
    if (cv::countNonZero(moving) > kRelearnShare * static_cast<double>(moving.total())) {
      bgr.convertTo(room_, CV_32FC3);
      moving.setTo(0);
    }

    const cv::Mat open = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    const cv::Mat close = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9));
    cv::morphologyEx(moving, moving, cv::MORPH_OPEN, open);
    cv::morphologyEx(moving, moving, cv::MORPH_CLOSE, close);

    cv::Mat mask = cv::Mat::zeros(workHeight, workWidth, CV_8UC1);
    if (haveCascade_) {
      // The cascade is the costliest step; a face moves little in a tenth of a second, so it
      // runs on every third frame and the faces found are reused in between.
      if (frameIndex_++ % kFaceSearchInterval == 0 || lastSize_ != gray.size()) {
        foundFaces_.clear();
        cv::equalizeHist(gray, gray);
        faces_.detectMultiScale(gray, foundFaces_, 1.15, 3, 0, cv::Size(14, 14));
        lastSize_ = gray.size();
      }
      for (const cv::Rect& face : foundFaces_) addPersonRegion(mask, face);
    }
    cv::bitwise_or(mask, moving, mask);
    // Parts of the person the room model cannot tell from the room (they stood there from the
    // first frame, or match the wall behind) still have the person's colours: a colour model
    // learned from the person's mask brings them back.
    const cv::Mat margin = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::Mat nearPerson;
    cv::dilate(mask, nearPerson, margin);
    learnColours(bgr, mask, nearPerson);
    cv::Mat byColour = colourMask(bgr);
    cv::morphologyEx(byColour, byColour, cv::MORPH_OPEN, open);
    cv::bitwise_or(mask, byColour, mask);
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, close);
    if (!relearn) learnRoom(bgr, mask, byColour);
    // Soft edges, as a segmentation model's mask has.
    cv::GaussianBlur(mask, mask, cv::Size(5, 5), 0, 0, cv::BORDER_REPLICATE);

    GrayImage out(workWidth, workHeight);
    std::copy(mask.data, mask.data + out.pixels.size(), out.pixels.begin());
    return out;
  }

  // 255 where some channel of the frame is far from the room model.
  cv::Mat differsFromRoom(const cv::Mat& bgr) const {
    cv::Mat frame, distance;
    bgr.convertTo(frame, CV_32FC3);
    cv::absdiff(frame, room_, distance);
    std::vector<cv::Mat> channels;
    cv::split(distance, channels);
    cv::Mat farthest = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    cv::Mat out;
    cv::compare(farthest, kRoomDistance, out, cv::CMP_GT);
    return out;
  }

  // The room model learns what lies clear of the person. Inside the person's mask it learns only
  // pixels whose colour is not the person's: room uncovered where someone stood when the model
  // started, which would otherwise stay "person" for good. Pixels with the person's colours
  // inside the mask are never learned, so a person holding still is not absorbed into the room.
  void learnRoom(const cv::Mat& bgr, const cv::Mat& person, const cv::Mat& personColoured) {
    const cv::Mat margin = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7));
    cv::Mat nearPerson, room, uncovered;
    cv::dilate(person, nearPerson, margin);
    cv::bitwise_not(nearPerson, room);
    cv::bitwise_not(personColoured, uncovered);
    cv::bitwise_and(uncovered, person, uncovered);
    cv::Mat frame;
    bgr.convertTo(frame, CV_32FC3);
    cv::accumulateWeighted(frame, room_, kRoomRate, room);
    cv::accumulateWeighted(frame, room_, kUncoveredRate, uncovered);
  }

  static int colourBin(const cv::Vec3b& c) { return (c[0] >> 4) << 8 | (c[1] >> 4) << 4 | (c[2] >> 4); }

  // Colour histograms of person and room, decaying so that they follow the light and the clothes.
  // The room's are learned only clear of the person (outside `nearPerson`), so a body the mask
  // briefly misses does not become room colour.
  void learnColours(const cv::Mat& bgr, const cv::Mat& person, const cv::Mat& nearPerson) {
    for (double& v : personColours_) v *= kColourDecay;
    for (double& v : roomColours_) v *= kColourDecay;
    for (int y = 0; y < bgr.rows; ++y) {
      const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
      const std::uint8_t* p = person.ptr<std::uint8_t>(y);
      const std::uint8_t* near = nearPerson.ptr<std::uint8_t>(y);
      for (int x = 0; x < bgr.cols; ++x) {
        if (p[x])
          personColours_[colourBin(row[x])] += 1;
        else if (!near[x])
          roomColours_[colourBin(row[x])] += 1;
      }
    }
    personTotal_ = 0;
    roomTotal_ = 0;
    for (double v : personColours_) personTotal_ += v;
    for (double v : roomColours_) roomTotal_ += v;
  }

  // Pixels whose colour is far likelier on the person than in the room.
  cv::Mat colourMask(const cv::Mat& bgr) const {
    cv::Mat out = cv::Mat::zeros(bgr.rows, bgr.cols, CV_8UC1);
    // Too little seen of the person to know their colours yet.
    if (personTotal_ < 0.02 * bgr.total() || roomTotal_ <= 0) return out;
    for (int y = 0; y < bgr.rows; ++y) {
      const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
      std::uint8_t* o = out.ptr<std::uint8_t>(y);
      for (int x = 0; x < bgr.cols; ++x) {
        const int bin = colourBin(row[x]);
        if (personColours_[bin] / personTotal_ > kColourRatio * (roomColours_[bin] / roomTotal_) + 1e-4)
          o[x] = 255;
      }
    }
    return out;
  }

  // Head over the face and the shoulders and chest widening below it to the bottom of the frame.
  static void addPersonRegion(cv::Mat& mask, const cv::Rect& face) {
    const cv::Point center(face.x + face.width / 2, face.y + face.height / 2);
    cv::ellipse(mask, center, cv::Size(face.width * 6 / 10, face.height * 8 / 10), 0, 0, 360, cv::Scalar(255),
                cv::FILLED);
    const int neck = face.y + face.height;
    const int shoulder = neck + face.height / 3;
    const std::vector<cv::Point> body = {{center.x - face.width / 3, neck},
                                         {center.x + face.width / 3, neck},
                                         {center.x + face.width * 3 / 2, shoulder},
                                         {center.x + face.width * 17 / 10, mask.rows},
                                         {center.x - face.width * 17 / 10, mask.rows},
                                         {center.x - face.width * 3 / 2, shoulder}};
    cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{body}, cv::Scalar(255));
  }

  static constexpr int kFaceSearchInterval = 3;
  static constexpr double kColourDecay = 0.97;
  static constexpr double kColourRatio = 3.0;

  cv::Mat room_;  // the room as last learned, float BGR at the work size
  std::vector<double> personColours_ = std::vector<double>(4096, 0.0);
  std::vector<double> roomColours_ = std::vector<double>(4096, 0.0);
  double personTotal_ = 0;
  double roomTotal_ = 0;
  cv::CascadeClassifier faces_;
  bool haveCascade_ = false;
  std::vector<cv::Rect> foundFaces_;
  cv::Size lastSize_;
  std::int64_t frameIndex_ = 0;
};

}  // namespace

std::unique_ptr<PersonSegmenter> makeClassicalPersonSegmenter(const std::filesystem::path& faceCascade) {
  return std::make_unique<ClassicalPersonSegmenter>(faceCascade);
}

}  // namespace platform::vision
