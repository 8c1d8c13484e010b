#pragma once

#include <string_view>

// The renderer's GPU programs: one GLSL 4.50 library text in the GPU layer's form (stage code in
// GLOAM_VERTEX / GLOAM_FRAGMENT blocks, bindings through GLOAM_BUFFER and GLOAM_TEXTURE), compiled
// once when the renderer is set up.
//
// Entry points: vertex vs_vistrel_shadow, vs_fullscreen_post, vs_vistrel_terrain,
// vs_vistrel_instanced, vs_vistrel_water; fragment fs_vistrel_sky_hdr, fs_vistrel_pbr_hdr,
// fs_vistrel_water_hdr, fs_extract_bloom_and_godrays, fs_cinema_dof_bloom_composite.
//
// Bindings (slot numbers of the GPU layer; a texture is sampled with the sampler set on its slot):
//   vertex buffers    0 vertices, 1 uniforms (bytes), 2 instances
//   fragment buffers  1 uniforms (bytes), 2 point lights
//   PBR textures      0 shadow map (compare sampler), 1 number atlas (clamp), 2-4 albedo, normal
//                     and ORM arrays (anisotropic repeat), 5 environment (clamp)
//   post textures     0 HDR colour, 1 scene depth, 2 bloom (all clamp)
std::string_view vistrelShaderSource();

// The shadow map's side in texels; the shader's filter radius is written for this size.
inline constexpr unsigned kVistrelShadowMapSize = 2048;
