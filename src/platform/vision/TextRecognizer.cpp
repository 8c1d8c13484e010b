/*
 * Hands out one process-wide recognizer, built on the first call and shared by every later caller.
 */
#include "platform/vision/TextRecognizer.h"

namespace platform::vision {

std::shared_ptr<TextRecognizer> makeTesseractTextRecognizer();

std::shared_ptr<TextRecognizer> systemTextRecognizer() {
  static const std::shared_ptr<TextRecognizer> recognizer = makeTesseractTextRecognizer();
  return recognizer;
}

}  // namespace platform::vision
