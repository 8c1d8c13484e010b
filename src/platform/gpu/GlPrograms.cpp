// The OpenGL backend's shader libraries and pipelines.
//
// A library's source is compiled once per stage. Each entry point becomes a separable program that
// links the stage's library object with a small generated main(); render pipelines join a vertex
// and a fragment program in a program pipeline. Separate programs keep the per-stage binding ranges
// apart even where both stages declare the same uniform block.

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

#include "platform/gpu/GlCore.h"

namespace platform::gpu {

using detail::DeviceCore;

namespace {

// Turns one GLSL source text into separable GL programs and joins them into pipelines.
// Device::makeLibrary compiles the text once per stage whose macro it mentions, and
// Library::makeFunction checks an entry name against the same text. Making a pipeline calls
// stageProgram, which links the stage's shader object with a generated main() and stores the
// result in the library's programs_ map, so pipelines share programs and the library deletes them.
// A failure leaves no object behind and is reported as a null pointer, an empty optional or a zero
// GL name. Entry points that issue GL calls make the device's context current first.
enum Stage { kVertex = 0, kFragment = 1, kCompute = 2 };

// Both tables are indexed by Stage, as are stageShaders_ and the macro list in makeLibrary, so a
// change to the enum's order has to reach all of them. The names also form part of the program
// cache keys.
constexpr const char* kStageNames[3] = {"vertex", "fragment", "compute"};
constexpr GLenum kStageTypes[3] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};

// Builds the text placed before the caller's source. The #version line has to come first, because
// GLSL accepts nothing but comments and white space ahead of it.
std::string prelude(Stage stage) {
  std::string text = "#version 450 core\n";
  switch (stage) {
    case kVertex:
      // Vertex buffers start at binding 0 and vertex textures at 16, the mirror image of the
      // fragment stage: GLOAM_BUFFER(3) is 3 here and 19 there, while GLOAM_TEXTURE(3) is 19 here
      // and 3 there. The ranges stay apart as long as slots are below 16. gl_PerVertex is
      // redeclared because a separable vertex program must do so to use its built-in outputs.
      // gl_InstanceID does not include the base instance, hence the uniform added to it.
      text +=
          "#define GLOAM_VERTEX 1\n"
          "#define GLOAM_BUFFER(n) (n)\n"
          "#define GLOAM_TEXTURE(n) (16 + (n))\n"
          "#define GLOAM_VARYING out\n"
          "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; float gl_ClipDistance[]; };\n"
          "uniform int gloam_BaseInstance;\n"
          "#define GLOAM_VERTEX_INDEX gl_VertexID\n"
          "#define GLOAM_INSTANCE_INDEX (gl_InstanceID + gloam_BaseInstance)\n";
      break;
    case kFragment:
      text +=
          "#define GLOAM_FRAGMENT 1\n"
          "#define GLOAM_BUFFER(n) (16 + (n))\n"
          "#define GLOAM_TEXTURE(n) (n)\n"
          "#define GLOAM_VARYING in\n";
      break;
    case kCompute:
      text +=
          "#define GLOAM_COMPUTE 1\n"
          "#define GLOAM_BUFFER(n) (n)\n"
          "#define GLOAM_TEXTURE(n) (n)\n"
          "#define GLOAM_IMAGE(n) (n)\n";
      break;
  }
  // A declaration keeps a stage whose code is all inside other stages' blocks from being empty, and
  // line numbers in the driver's messages then count from the first line of the caller's source.
  text += "const int gloam_Stage = " + std::to_string(static_cast<int>(stage)) + ";\n#line 1\n";
  return text;
}

// The driver's message about a shader or a program.
template <class GetInteger, class GetLog>
std::string infoLog(GLuint object, GetInteger getInteger, GetLog getLog) {
  // GL counts the terminating zero in this length and reports 0 when there is no message. At least
  // one byte is therefore allocated, and the final resize drops the terminator and anything after
  // it.
  GLint length = 0;
  getInteger(object, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  getLog(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
  log.resize(std::strlen(log.c_str()));
  return log;
}

// Returns a shader the caller owns, or 0 after deleting the failed one. The log is appended to,
// not replaced, so messages from several stages can collect in one string; a null log skips the
// message.
GLuint compile(GLenum type, const std::string& text, std::string* log, const char* what) {
  GLuint shader = glCreateShader(type);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log != nullptr) {
      *log += std::string(what) + " stage: " + infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
    }
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Accepts names such as "blur_x" and rejects "", "2d" and "a.b". makeFunction pastes the name into
// a regular expression and stageProgram pastes it into GLSL, so no character with a meaning in
// either may pass. The empty test must stay ahead of name[0], and the casts keep negative char
// values out of the ctype functions, where they are undefined.
bool isIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 256 || std::isdigit(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The linked program of one entry point for one stage, made once per library.
GLuint stageProgram(const std::array<unsigned, 3>& shaders, std::map<std::string, unsigned>& cache,
                    Stage stage, const std::string& entry, const ThreadgroupSize* threads, std::string* log) {
  // The key separates everything that changes the linked result: "vertex:shade" for a graphics
  // entry, "compute:blur:8,8,1" for a compute entry with its group size.
  std::string key = std::string(kStageNames[stage]) + ":" + entry;
  std::string stub = "#version 450 core\n";
  if (threads != nullptr) {
    const std::string size = std::to_string(threads->width) + "," + std::to_string(threads->height) + "," +
                             std::to_string(threads->depth);
    key += ":" + size;
    // The group size is declared in the stub rather than in the library's code, so one compiled
    // compute shader can be linked at several sizes, each cached as its own program.
    stub += "layout(local_size_x = " + std::to_string(threads->width) +
            ", local_size_y = " + std::to_string(threads->height) +
            ", local_size_z = " + std::to_string(threads->depth) + ") in;\n";
  }
  if (auto it = cache.find(key); it != cache.end()) {
    return it->second;
  }
  if (shaders[stage] == 0) {
    if (log != nullptr) {
      *log += std::string("the library has no ") + kStageNames[stage] + " code\n";
    }
    return 0;
  }
  // The prototype lets the stub call a function defined in the other shader object; the linker
  // resolves it. An entry that exists in the source but sits inside another stage's #ifdef block
  // therefore fails at the link, not in makeFunction.
  stub += "void " + entry + "();\nvoid main() { " + entry + "(); }\n";
  GLuint stubShader = compile(kStageTypes[stage], stub, log, kStageNames[stage]);
  if (stubShader == 0) {
    return 0;
  }
  GLuint program = glCreateProgram();
  // Must be set before linking, since it takes effect at the link and glUseProgramStages refuses a
  // program linked without it.
  glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(program, shaders[stage]);
  glAttachShader(program, stubShader);
  glLinkProgram(program);
  // A linked program keeps its executable without its shaders. Detaching lets the stub be freed at
  // once, while the library's shader object stays available for linking further entry points.
  glDetachShader(program, shaders[stage]);
  glDetachShader(program, stubShader);
  glDeleteShader(stubShader);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    if (log != nullptr) {
      *log += std::string(kStageNames[stage]) + " function " + entry + ": " +
              infoLog(program, glGetProgramiv, glGetProgramInfoLog);
    }
    glDeleteProgram(program);
    return 0;
  }
  // Successful links alone are cached, so a failed entry is built again, and its message logged
  // again, on the next request.
  cache.emplace(key, program);
  return program;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Library

Library::Library(std::shared_ptr<DeviceCore> core, std::string source, std::array<unsigned, 3> stageShaders)
    : core_(std::move(core)), source_(std::move(source)), stageShaders_(stageShaders) {}

// Pipelines hold a reference to their library, so by now none of them still uses these programs.
// GL deletes names in the current context, which is why the context is switched first.
Library::~Library() {
  core_->makeCurrent();
  for (auto& [key, program] : programs_) {
    glDeleteProgram(program);
  }
  for (unsigned shader : stageShaders_) {
    if (shader != 0) {
      glDeleteShader(shader);
    }
  }
}

std::optional<Function> Library::makeFunction(std::string_view name) const {
  if (!isIdentifier(name)) {
    return std::nullopt;
  }
  // Matches a definition with an empty or void parameter list, such as "void blur() {" or "void
  // blur(void) {". The opening brace is required, so a bare prototype does not count. The search
  // runs on the text before preprocessing and says nothing about which stage the function belongs
  // to.
  const std::regex definition("\\bvoid\\s+" + std::string(name) + "\\s*\\(\\s*(void\\s*)?\\)\\s*\\{");
  if (!std::regex_search(source_, definition)) {
    return std::nullopt;
  }
  return Function{shared_from_this(), std::string(name)};
}

std::shared_ptr<Library> Device::makeLibrary(std::string_view source, std::string* log) {
  core_->makeCurrent();
  std::array<unsigned, 3> shaders{};
  const std::string text(source);
  constexpr const char* kMacros[3] = {"GLOAM_VERTEX", "GLOAM_FRAGMENT", "GLOAM_COMPUTE"};
  for (int stage = kVertex; stage <= kCompute; ++stage) {
    // This is a plain substring test, so a mention in a comment counts, and so does
    // GLOAM_VERTEX_INDEX, which contains GLOAM_VERTEX.
    if (text.find(kMacros[stage]) == std::string::npos) {
      continue;
    }
    shaders[stage] =
        compile(kStageTypes[stage], prelude(static_cast<Stage>(stage)) + text, log, kStageNames[stage]);
    if (shaders[stage] == 0) {
      // A library is all or nothing: when the fragment stage fails, the vertex shader compiled
      // before it is deleted here. The failed slot and those not reached are 0 and are skipped.
      for (unsigned shader : shaders) {
        if (shader != 0) {
          glDeleteShader(shader);
        }
      }
      return nullptr;
    }
  }
  if (std::all_of(shaders.begin(), shaders.end(), [](unsigned shader) { return shader == 0; })) {
    if (log != nullptr) {
      *log += "the source names none of GLOAM_VERTEX, GLOAM_FRAGMENT and GLOAM_COMPUTE\n";
    }
    return nullptr;
  }
  return std::shared_ptr<Library>(new Library(core_, text, shaders));
}

// ---------------------------------------------------------------------------------------------
// Pipelines

RenderPipelineState::RenderPipelineState(std::shared_ptr<DeviceCore> core, RenderPipelineDescriptor desc,
                                         unsigned pipeline, unsigned vertexProgram, unsigned fragmentProgram,
                                         int baseInstanceLocation)
    : core_(std::move(core)),
      desc_(std::move(desc)),
      pipeline_(pipeline),
      vertexProgram_(vertexProgram),
      fragmentProgram_(fragmentProgram),
      baseInstanceLocation_(baseInstanceLocation) {}

// Deletes the pipeline object but not the programs, which other pipelines may share. The Function
// copies in desc_ hold the libraries that own those programs and are released after this body.
RenderPipelineState::~RenderPipelineState() {
  core_->makeCurrent();
  glDeleteProgramPipelines(1, &pipeline_);
}

ComputePipelineState::~ComputePipelineState() = default;

std::shared_ptr<RenderPipelineState> Device::makeRenderPipelineState(const RenderPipelineDescriptor& desc,
                                                                     std::string* log) {
  // The owner comparison matters because GL object names have meaning only within their own
  // context; a library from another device could carry a number that names something else here.
  if (!desc.vertexFunction || !desc.vertexFunction->library ||
      desc.vertexFunction->library->owner() != core_.get() ||
      (desc.fragmentFunction &&
       (!desc.fragmentFunction->library || desc.fragmentFunction->library->owner() != core_.get()))) {
    if (log != nullptr) {
      *log += "a pipeline needs a vertex function, and functions from this device\n";
    }
    return nullptr;
  }
  for (const auto& attachment : desc.colorAttachments) {
    if (attachment.pixelFormat && isDepthFormat(*attachment.pixelFormat)) {
      return nullptr;
    }
  }
  if (desc.depthAttachmentPixelFormat && !isDepthFormat(*desc.depthAttachmentPixelFormat)) {
    return nullptr;
  }
  core_->makeCurrent();
  const Library& vertexLibrary = *desc.vertexFunction->library;
  const GLuint vertexProgram = stageProgram(vertexLibrary.stageShaders_, vertexLibrary.programs_, kVertex,
                                            desc.vertexFunction->name, nullptr, log);
  if (vertexProgram == 0) {
    return nullptr;
  }
  // Stays 0 for a pipeline without a fragment function, and the fragment stage is then left unset.
  // If the fragment link fails, the vertex program needs no cleanup because its library's cache
  // already owns it.
  GLuint fragmentProgram = 0;
  if (desc.fragmentFunction) {
    const Library& fragmentLibrary = *desc.fragmentFunction->library;
    fragmentProgram = stageProgram(fragmentLibrary.stageShaders_, fragmentLibrary.programs_, kFragment,
                                   desc.fragmentFunction->name, nullptr, log);
    if (fragmentProgram == 0) {
      return nullptr;
    }
  }
  GLuint pipeline = 0;
  glCreateProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertexProgram);
  if (fragmentProgram != 0) {
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, fragmentProgram);
  }
  if (glGetError() != GL_NO_ERROR) {
    glDeleteProgramPipelines(1, &pipeline);
    return nullptr;
  }
  // The location is -1 when the linked vertex program does not use the uniform, and GL ignores
  // writes to that location. The value itself lives in the program, so pipelines sharing a vertex
  // entry of one library also share it.
  const int baseInstance = glGetUniformLocation(vertexProgram, "gloam_BaseInstance");
  return std::shared_ptr<RenderPipelineState>(
      new RenderPipelineState(core_, desc, pipeline, vertexProgram, fragmentProgram, baseInstance));
}

std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(const Function& function,
                                                                       ThreadgroupSize threads,
                                                                       std::string* log) {
  if (!function.library || function.library->owner() != core_.get()) {
    return nullptr;
  }
  // Widening the first factor makes the whole product 64-bit: 65536 x 65536 x 1 would wrap to 0 in
  // 32 bits and pass the limit. The separate zero tests are needed because a zero product is also
  // below it.
  const std::uint64_t invocations = std::uint64_t{threads.width} * threads.height * threads.depth;
  if (threads.width == 0 || threads.height == 0 || threads.depth == 0 ||
      threads.width > static_cast<std::uint32_t>(core_->maxComputeGroupSize[0]) ||
      threads.height > static_cast<std::uint32_t>(core_->maxComputeGroupSize[1]) ||
      threads.depth > static_cast<std::uint32_t>(core_->maxComputeGroupSize[2]) ||
      invocations > static_cast<std::uint64_t>(core_->maxComputeInvocations)) {
    if (log != nullptr) {
      *log += "threadgroup size beyond the device's limits\n";
    }
    return nullptr;
  }
  core_->makeCurrent();
  const Library& library = *function.library;
  const GLuint program =
      stageProgram(library.stageShaders_, library.programs_, kCompute, function.name, &threads, log);
  if (program == 0) {
    return nullptr;
  }
  // The program belongs to the library, which the pipeline keeps alive through this reference.
  auto pipeline = std::shared_ptr<ComputePipelineState>(new ComputePipelineState(core_, program, threads));
  pipeline->library_ = function.library;
  return pipeline;
}

}  // namespace platform::gpu
