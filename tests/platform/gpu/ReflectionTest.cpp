// Every buffer a shader function reads has a C++ record with the same layout: the shader's
// reflection (spirv-cross) against offsetof and sizeof.
#include <gtest/gtest.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LocalKernels.h"
#include "core/Lyrics/SceneRecords.h"
#include "core/Rendering/GlowUniforms.h"
#include "shaders/Desktop.h"
#include "shaders/HeadphoneModel.h"
#include "shaders/LivingCover.h"
#include "shaders/SideVolume.h"
#include "shaders/TestPasses.h"
#include "shaders/Wallpaper.h"


namespace gpu_test {
namespace {

using namespace tolvin::shaders;

// Compares the layout of the storage buffers in two SPIR-V libraries with the C++ structs that
// describe them. records() lists size, stride and member offsets by function name and binding
// number; checkLibrary() loads a library, walks its entry points with spirv-cross and looks up
// each active storage buffer in that list; reflectBlock() brings the shader's side into the same
// form. The check runs both ways: a buffer without a record fails the lookup, and a record that no
// shader uses leaves the final count short.
struct Field {
    std::string name;
    std::size_t offset;
};

// The record a buffer holds: one struct, or an array of them (`stride` apart).
struct Record {
    // Function and binding together are the key checkLibrary() searches by. A function that reads
    // two buffers has two records, as wt_vertex does.
    std::string function;
    unsigned binding;
    // The size of one element if stride is set, else of the whole struct. It is 0 for the bare
    // float arrays of headphone_model_vertex, whose length the shader does not fix.
    std::size_t size;
    // Matched by name, so the order is free, but the names must be those the shader uses.
    std::vector<Field> fields;
    // Left at 0 for a single struct. Arrays give sizeof of the element, because C++ array elements
    // lie that far apart and the shader has to step by the same distance.
    std::size_t stride = 0;
};

// Binding numbers as in src/shaders/Bindings.glsl.
constexpr unsigned vertexBuffer(unsigned i) { return i; }
// Fragment buffers are numbered from 8, clear of the low vertex numbers: fragmentBuffer(1) is
// binding 9. Some vertex functions read from this range as well, which is why wt_vertex and
// desktop_vertex are listed with fragmentBuffer().
constexpr unsigned fragmentBuffer(unsigned i) { return 8 + i; }
// Kernels count from 0 just as vertex buffers do. The numbers may coincide, since the lookup
// compares the function name too.
constexpr unsigned kernelBuffer(unsigned i) { return i; }

// One spelling gives both the name looked up in the shader and the C++ offset. Where the two sides
// spell a member differently, a Field has to be written out, as for LocalVertex, whose color is
// called "colour" in the shader.
#define FIELD(type, member) Field{#member, offsetof(type, member)}

// The lyrics passes' records (core/Lyrics/SceneRecords.h), and the cover blend's one float.
using tolvin::BloomUniforms;
using tolvin::ComposeUniforms;
using tolvin::DustParticle;
using tolvin::DustUniforms;
using tolvin::SceneInstance;
using tolvin::SceneUniforms;
// Declared here so that sizeof and FIELD work on it as on the other records; the single float
// gives size 4 with t at offset 0.
struct FadeProgress {
    float t;
};

// Padding members such as zero need a row too: checkLibrary() compares the number of members as
// well as their offsets.
const std::vector<Field> sceneUniformFields = {
    FIELD(SceneUniforms, sceneSize), FIELD(SceneUniforms, atlasSize), FIELD(SceneUniforms, atlasSpread),
    FIELD(SceneUniforms, time),      FIELD(SceneUniforms, coverGain), FIELD(SceneUniforms, zero),
    FIELD(SceneUniforms, cover)};
const std::vector<Field> bloomFields = {FIELD(BloomUniforms, texel), FIELD(BloomUniforms, threshold),
                                        FIELD(BloomUniforms, one), FIELD(BloomUniforms, matching)};
// Used by two records, lyrics_fullscreen_vertex and lyrics_backdrop_vertex, so both shader
// declarations have to follow a change made here.
const std::vector<Field> composeFields = {
    FIELD(ComposeUniforms, outputSize), FIELD(ComposeUniforms, time),         FIELD(ComposeUniforms, mode),
    FIELD(ComposeUniforms, cover),      FIELD(ComposeUniforms, tone),         FIELD(ComposeUniforms, accent),
    FIELD(ComposeUniforms, secondary),  FIELD(ComposeUniforms, lens),         FIELD(ComposeUniforms, lensStrength),
    FIELD(ComposeUniforms, clockBand),  FIELD(ComposeUniforms, scene),        FIELD(ComposeUniforms, sceneFade),
    FIELD(ComposeUniforms, pointWordShade), FIELD(ComposeUniforms, words),    FIELD(ComposeUniforms, flowSwitch),
    FIELD(ComposeUniforms, glass),      FIELD(ComposeUniforms, depth)};
const std::vector<Field> meshRowFields = {FIELD(LivingCoverUniforms, rows)};
using tolvin::GlowUniforms;
const std::vector<Field> glowFields = {
    FIELD(GlowUniforms, colorA),    FIELD(GlowUniforms, colorB),       FIELD(GlowUniforms, backdrop),
    FIELD(GlowUniforms, size),      FIELD(GlowUniforms, notch),        FIELD(GlowUniforms, scale),
    FIELD(GlowUniforms, cornerRadius), FIELD(GlowUniforms, time),      FIELD(GlowUniforms, diduv),
    FIELD(GlowUniforms, level),     FIELD(GlowUniforms, presence),     FIELD(GlowUniforms, thickness),
    FIELD(GlowUniforms, brightness), FIELD(GlowUniforms, motion),      FIELD(GlowUniforms, style),
    FIELD(GlowUniforms, band),      FIELD(GlowUniforms, topBand),      FIELD(GlowUniforms, bottom),
    FIELD(GlowUniforms, keepOut),   FIELD(GlowUniforms, runner),       FIELD(GlowUniforms, runner2)};

using tolvin::shaders::OilPaintUniforms;
using tolvin::shaders::PaintUniforms;
using tolvin::shaders::WallpaperTransitionUniforms;
using tolvin::shaders::WallpaperUniforms;
// Shared by nine fragment functions. A member added to WallpaperUniforms needs one row here, and
// the nine records pick it up.
const std::vector<Field> wallpaperFields = {FIELD(WallpaperUniforms, frame), FIELD(WallpaperUniforms, params),
                                            FIELD(WallpaperUniforms, colours)};
// Shared by the seven oil kernels. Each of them must declare the whole struct, even if it reads a
// few members, because the declared layout is what gets compared.
const std::vector<Field> oilFields = {
    FIELD(OilPaintUniforms, size),  FIELD(OilPaintUniforms, cover),   FIELD(OilPaintUniforms, art),
    FIELD(OilPaintUniforms, kernel), FIELD(OilPaintUniforms, stroke), FIELD(OilPaintUniforms, light),
    FIELD(OilPaintUniforms, surface), FIELD(OilPaintUniforms, colour), FIELD(OilPaintUniforms, pass),
    FIELD(OilPaintUniforms, shape)};
// Shared by sixteen kernels: six for swirl, six for watercolour and four for chrome.
const std::vector<Field> paintFields = {FIELD(PaintUniforms, size),  FIELD(PaintUniforms, cover),
                                        FIELD(PaintUniforms, art),   FIELD(PaintUniforms, pass),
                                        FIELD(PaintUniforms, style), FIELD(PaintUniforms, tail)};

// FIELD with the struct already filled in; undefined again after the list, so the short name does
// not reach the code below.
#define TRANSITION(member) FIELD(WallpaperTransitionUniforms, member)
const std::vector<Field> transitionFields = {
    TRANSITION(progress), TRANSITION(alpha),     TRANSITION(effect),  TRANSITION(simple),
    TRANSITION(size),     TRANSITION(fromScale), TRANSITION(reserved0), TRANSITION(toScale),
    TRANSITION(reserved1), TRANSITION(ink),      TRANSITION(seed),    TRANSITION(detail)};
#undef TRANSITION
// The second buffer of wt_vertex. It and transitionFields belong to the same function and are told
// apart by binding, 9 here and 8 there.
const std::vector<Field> blendFields = {
    FIELD(WallpaperTransitionBlend, upper), FIELD(WallpaperTransitionBlend, reserved0),
    FIELD(WallpaperTransitionBlend, reserved1), FIELD(WallpaperTransitionBlend, reserved2)};

#define DESKTOP(member) FIELD(DesktopSceneUniforms, member)
const std::vector<Field> desktopFields = {
    DESKTOP(size),   DESKTOP(scale), DESKTOP(zero0), DESKTOP(turn),  DESKTOP(swing), DESKTOP(lift),
    DESKTOP(groove), DESKTOP(slide), DESKTOP(energy), DESKTOP(phase), DESKTOP(glow),  DESKTOP(appear),
    DESKTOP(hasArt), DESKTOP(margin), DESKTOP(zero1), DESKTOP(body),  DESKTOP(accent), DESKTOP(aura0),
    DESKTOP(aura1),  DESKTOP(aura2), DESKTOP(fade),   DESKTOP(outgoingHasArt), DESKTOP(zero2)};
#undef DESKTOP

// Built at the first call, while a test runs, when the field lists above have already been
// initialised. The list is never changed afterwards, so the Record pointers checkLibrary() takes
// into it stay valid. When a shader function gains or loses a storage buffer, add or remove its
// row here: a missing row fails the lookup, a surplus one fails the count at the end.
const std::vector<Record>& records() {
    static const std::vector<Record> list = {
        // The wallpaper paintings, one record for every fragment function; the oil passes' record.
        {"wallpaper_aurora", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_dunes", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_silk", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_mesh", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_contours", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_bloom", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_cover_cover", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_cover_aura", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wallpaper_cover_gradient", fragmentBuffer(0), sizeof(WallpaperUniforms), wallpaperFields},
        {"wt_vertex", fragmentBuffer(0), sizeof(WallpaperTransitionUniforms), transitionFields},
        {"wt_vertex", fragmentBuffer(1), sizeof(WallpaperTransitionBlend), blendFields},
        {"wallpaper_oil_source", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_oil_tensor", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_oil_blur", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_oil_orient", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_oil_kuwahara", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_oil_strokes", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        {"wallpaper_cover_oil", kernelBuffer(0), sizeof(OilPaintUniforms), oilFields},
        // The swirl, watercolour and chrome passes share one record.
        {"wallpaper_swirl_source", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_swirl_tensor", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_swirl_blur", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_swirl_flow", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_swirl_strokes", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_cover_swirl", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_wcol_source", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_wcol_bilateral", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_wcol_wash", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_wcol_blur", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_wcol_paper", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_cover_watercolour", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_chrome_source", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_chrome_shape", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_chrome_blur", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"wallpaper_cover_chrome", kernelBuffer(0), sizeof(PaintUniforms), paintFields},
        {"gpu_test_pattern_fragment", fragmentBuffer(0), sizeof(TestPatternUniforms),
         {FIELD(TestPatternUniforms, viewport), FIELD(TestPatternUniforms, band), FIELD(TestPatternUniforms, cell),
          FIELD(TestPatternUniforms, left), FIELD(TestPatternUniforms, right), FIELD(TestPatternUniforms, checker)}},
        {"gpu_test_quad_vertex", vertexBuffer(0), sizeof(TestQuad),
         {FIELD(TestQuad, rect), FIELD(TestQuad, tint), FIELD(TestQuad, uv)}, sizeof(TestQuad)},
        {"gpu_test_quad_vertex", vertexBuffer(1), sizeof(TestQuadUniforms),
         {FIELD(TestQuadUniforms, viewport), FIELD(TestQuadUniforms, reserved)}},
        {"gpu_test_level_fragment", fragmentBuffer(0), sizeof(TestLevelUniforms),
         {FIELD(TestLevelUniforms, lod), FIELD(TestLevelUniforms, reserved)}},
        {"gpu_test_fill_kernel", kernelBuffer(0), sizeof(TestFillUniforms),
         {FIELD(TestFillUniforms, blue), FIELD(TestFillUniforms, gain), FIELD(TestFillUniforms, reserved)}},
        {"living_cover_grid_kernel", kernelBuffer(0), sizeof(LivingCoverUniforms), {FIELD(LivingCoverUniforms, rows)}},
        {"side_volume_fragment", fragmentBuffer(0), sizeof(SideVolumeUniforms),
         {FIELD(SideVolumeUniforms, tint), FIELD(SideVolumeUniforms, size), FIELD(SideVolumeUniforms, shown),
          FIELD(SideVolumeUniforms, glow), FIELD(SideVolumeUniforms, ripple), FIELD(SideVolumeUniforms, phase),
          FIELD(SideVolumeUniforms, reduceMotion), FIELD(SideVolumeUniforms, scale)}},
        {"desktop_vertex", fragmentBuffer(0), sizeof(DesktopSceneUniforms), desktopFields},
        {"lyrics_scene_vertex", vertexBuffer(0), sizeof(SceneInstance),
         {FIELD(SceneInstance, frame), FIELD(SceneInstance, basis), FIELD(SceneInstance, color), FIELD(SceneInstance, a),
          FIELD(SceneInstance, b), FIELD(SceneInstance, c)},
         sizeof(SceneInstance)},
        {"lyrics_scene_vertex", vertexBuffer(1), sizeof(SceneUniforms), sceneUniformFields},
        {"lyrics_dust_vertex", vertexBuffer(0), sizeof(DustParticle),
         {FIELD(DustParticle, target), FIELD(DustParticle, word), FIELD(DustParticle, seed)}, sizeof(DustParticle)},
        {"lyrics_dust_vertex", vertexBuffer(1), sizeof(DustUniforms),
         {FIELD(DustUniforms, sceneSize), FIELD(DustUniforms, centre), FIELD(DustUniforms, extent),
          FIELD(DustUniforms, time), FIELD(DustUniforms, opacity), FIELD(DustUniforms, clip), FIELD(DustUniforms, zero),
          FIELD(DustUniforms, colour), FIELD(DustUniforms, a), FIELD(DustUniforms, b), FIELD(DustUniforms, c)}},
        // The compose and bloom passes read their records in the full-screen vertex stage and pass
        // them on flat.
        {"lyrics_fullscreen_vertex", vertexBuffer(0), sizeof(ComposeUniforms), composeFields},
        {"lyrics_fullscreen_vertex", vertexBuffer(1), sizeof(BloomUniforms), bloomFields},
        {"lyrics_backdrop_vertex", vertexBuffer(1), sizeof(LivingCoverUniforms), meshRowFields},
        {"lyrics_backdrop_vertex", vertexBuffer(0), sizeof(ComposeUniforms), composeFields},
        // The glow's fragments take the record flat from its vertex stage.
        {"glow_vertex", vertexBuffer(0), sizeof(GlowUniforms), glowFields},
        {"cover_fade_mix", kernelBuffer(0), sizeof(FadeProgress), {FIELD(FadeProgress, t)}},
        // The headphone model's geometry is read as plain arrays of floats, picked by an indexed draw.
        {"headphone_model_vertex", vertexBuffer(0), 0, {Field{"values", 0}}},
        {"headphone_model_vertex", vertexBuffer(1), 0, {Field{"values", 0}}},
        {"headphone_model_vertex", vertexBuffer(3), sizeof(tolvin::shaders::HeadphoneDrawUniforms),
         {FIELD(tolvin::shaders::HeadphoneDrawUniforms, viewProjection), FIELD(tolvin::shaders::HeadphoneDrawUniforms, model),
          FIELD(tolvin::shaders::HeadphoneDrawUniforms, normal)}},
        {"headphone_model_fragment", fragmentBuffer(0), sizeof(tolvin::shaders::HeadphoneLightingUniforms),
         {FIELD(tolvin::shaders::HeadphoneLightingUniforms, diffuse), FIELD(tolvin::shaders::HeadphoneLightingUniforms, specular),
          FIELD(tolvin::shaders::HeadphoneLightingUniforms, ambient), FIELD(tolvin::shaders::HeadphoneLightingUniforms, toLight),
          FIELD(tolvin::shaders::HeadphoneLightingUniforms, lightColour), FIELD(tolvin::shaders::HeadphoneLightingUniforms, camera)}},
        {"local_buffer_vertex", vertexBuffer(0), sizeof(LocalVertex),
         {Field{"position", offsetof(LocalVertex, position)}, Field{"colour", offsetof(LocalVertex, color)}},
         sizeof(LocalVertex)},
    };
    return list;
}

// Reads a whole file as 32-bit words, the unit of SPIR-V. A file that cannot be opened gives no
// bytes and so an empty vector, which the caller tests for. Bytes at the end that do not fill a
// word are dropped: 10 bytes give 2 words, and 8 bytes are copied.
std::vector<std::uint32_t> readWords(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Copied rather than cast, because a char buffer may not be read through a uint32_t pointer.
    // The words keep the byte order of the file.
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

// The shader's side of the comparison, in the same terms as Record: size of the struct or array
// element, distance between elements, and offsets by member name.
struct Reflected {
    std::size_t size = 0;
    std::size_t stride = 0;
    std::map<std::string, std::size_t> offsets;
};

// Finds the record inside a buffer block: the block's only struct member (or the element of its
// only array member), else the block itself.
Reflected reflectBlock(spvc_compiler compiler, spvc_type_id blockID) {
    Reflected r;
    spvc_type block = spvc_compiler_get_type_handle(compiler, blockID);
    spvc_type_id recordID = blockID;
    spvc_type record = block;
    // Only a block with a single member can be a wrapper around a record. If that member is not a
    // struct, the block itself is the record: the float arrays of headphone_model_vertex stay at
    // this level and report one member, "values", with stride 0.
    if (spvc_type_get_num_member_types(block) == 1) {
        spvc_type_id memberID = spvc_type_get_member_type(block, 0);
        spvc_type member = spvc_compiler_get_type_handle(compiler, memberID);
        if (spvc_type_get_basetype(member) == SPVC_BASETYPE_STRUCT) {
            // The stride belongs to the block's member, not to the element type, so it is read
            // here, before record is switched to the element. A single struct leaves it at 0.
            if (spvc_type_get_num_array_dimensions(member) > 0) {
                unsigned stride = 0;
                spvc_compiler_type_struct_member_array_stride(compiler, block, 0, &stride);
                r.stride = stride;
            }
            // The member's own type may be an array type, while member names are attached to the
            // struct underneath, so the name lookup below needs the base type's ID.
            recordID = spvc_type_get_base_type_id(member);
            record = spvc_compiler_get_type_handle(compiler, recordID);
        }
    }
    // spirv-cross counts up to the end of the last member, without tail padding, while sizeof
    // includes it. A C++ record therefore has to fill its tail with named members, as
    // TestQuadUniforms does with reserved. An array of open length adds nothing, which gives the
    // size of 0 listed for the headphone arrays.
    spvc_compiler_get_declared_struct_size(compiler, record, &r.size);
    for (unsigned i = 0; i < spvc_type_get_num_member_types(record); ++i) {
        unsigned offset = 0;
        spvc_compiler_type_struct_member_offset(compiler, record, i, &offset);
        // The names come from the debug information in the SPIR-V. A library built without it
        // would yield empty names, and the lookup of the expected members would fail.
        r.offsets[spvc_compiler_get_member_name(compiler, recordID, i)] = offset;
    }
    return r;
}

// Every storage buffer of every function in the library at `path`, checked against its record.
void checkLibrary(const char* path, int& checked) {
    std::vector<std::uint32_t> words = readWords(path);
    // An ASSERT leaves just this helper, not the test that called it. The caller goes on, and its
    // total then comes out short as well.
    ASSERT_FALSE(words.empty()) << path;
    // The context owns what spirv-cross creates from it below: the parsed module, the compiler,
    // the sets and the lists. Destroying it at the end releases them together, so none of those
    // pointers may be used after that.
    spvc_context context = nullptr;
    ASSERT_EQ(spvc_context_create(&context), SPVC_SUCCESS);
    spvc_parsed_ir ir = nullptr;
    ASSERT_EQ(spvc_context_parse_spirv(context, words.data(), words.size(), &ir), SPVC_SUCCESS);
    spvc_compiler compiler = nullptr;
    // No backend, because the module is only inspected and not translated. The compiler takes over
    // the parsed module, so ir is not to be used again.
    ASSERT_EQ(spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler),
              SPVC_SUCCESS);
    const spvc_entry_point* entries = nullptr;
    std::size_t entryCount = 0;
    spvc_compiler_get_entry_points(compiler, &entries, &entryCount);
    // The vector copies the entries, but their name pointers still refer to memory held by the
    // context, which has to outlive the loop.
    std::vector<spvc_entry_point> points(entries, entries + entryCount);
    for (const spvc_entry_point& e : points) {
        const std::string function = e.name;
        // Must come before the query for active variables, which is answered for the entry point
        // currently set. The execution model is passed along because SPIR-V identifies an entry
        // point by name and model together.
        spvc_compiler_set_entry_point(compiler, e.name, e.execution_model);
        spvc_set active = nullptr;
        spvc_compiler_get_active_interface_variables(compiler, &active);
        spvc_resources resources = nullptr;
        // The library holds many functions in one module. Without the active set, buffers declared
        // for other functions could be listed under this one too, and would then find no record.
        spvc_compiler_create_shader_resources_for_active_variables(compiler, &resources, active);
        const spvc_reflected_resource* list = nullptr;
        std::size_t count = 0;
        spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER, &list, &count);
        for (std::size_t i = 0; i < count; ++i) {
            // The number as written in the SPIR-V, with the stage's offset already in it: buffer 0
            // of a fragment function arrives here as 8.
            const unsigned binding = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
            SCOPED_TRACE(function + " binding " + std::to_string(binding));
            const Record* expected = nullptr;
            // The search runs to the end and the last match wins, so a function and binding pair
            // should be listed once.
            for (const Record& r : records()) {
                if (r.function == function && r.binding == binding) expected = &r;
            }
            ASSERT_NE(expected, nullptr) << "no C++ record is listed for this buffer";
            const Reflected got = reflectBlock(compiler, list[i].base_type_id);
            // For an array such as the one local_buffer_vertex reads, both sides must say 32, the
            // size of LocalVertex; for a single struct both say 0.
            EXPECT_EQ(got.stride, expected->stride);
            // A runtime array's element, or the whole record.
            EXPECT_EQ(got.size, expected->size);
            // Equal counts, together with the lookup of each expected name below, mean that
            // neither side has a member the other lacks.
            EXPECT_EQ(got.offsets.size(), expected->fields.size());
            for (const Field& f : expected->fields) {
                auto it = got.offsets.find(f.name);
                ASSERT_NE(it, got.offsets.end()) << "the shader has no member " << f.name;
                EXPECT_EQ(it->second, f.offset) << f.name;
            }
            // Counted even if one of the EXPECTs above failed, so a wrong layout is reported as
            // such and does not also upset the total.
            ++checked;
        }
    }
    spvc_context_destroy(context);
}

// records() describes both libraries in one list, so a single counter runs through the two calls
// and is compared after the second.
TEST(ShaderReflection, EveryBufferMatchesItsRecord) {
    int checked = 0;
    checkLibrary(VANTOR_SHADER_LIBRARY, checked);
    checkLibrary(VANTOR_LOCAL_SHADERS, checked);
    EXPECT_EQ(checked, int(records().size()));  // and every listed record was found in a shader
}

}  // namespace
}  // namespace gpu_test
