// The module's sources join this target as they are written.
namespace {
[[maybe_unused]] constexpr int kModuleAnchor = 0;
}
