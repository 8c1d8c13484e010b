#pragma once

// Reading a finished bgra8 frame back into a bitmap. Our targets' fourth byte is not alpha (the
// passes write it as whatever the blend leaves), so the read-back image is made opaque: drawn
// over, written as PNG or compared, premultiplied and straight alpha then agree.

#include <optional>

#include "platform/canvas/Bitmap.h"
#include "platform/gpu/Gpu.h"

// The texture's pixels, rows top first, with every fourth byte 255; none when a side is zero or
// beyond what a bitmap may have, or the read-back fails. Waits for the GPU like any read-back.
std::optional<platform::canvas::Bitmap> readOpaqueBitmap(const platform::gpu::Texture& texture);
