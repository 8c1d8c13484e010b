// Placeholder until the foundation's sources land.
namespace {
[[maybe_unused]] constexpr int kModuleAnchor = 0;
}
