/*
 * Draws one frame with OpenGL: the 3D scene, blob shadows and glows, then the UI, into the window
 * or into an offscreen target that is read back as an image. draw() is the core: it asks
 * prepareFrame for a plan of what is visible, then turns that plan into GL calls while counting
 * them in stats_. Meshes are uploaded once and named by id, while static city batches are only
 * noted when set and are sent to the GPU by the frames that follow. The GL context that was
 * current in create() must be current for the drawing and upload calls too, because the objects
 * hold raw GL names. GL state carries over from one pass to the next, so the order of the passes
 * and the state each one sets belong together.
 */
#include "engine/render/renderer.hpp"

#include <SDL2/SDL.h>
#ifdef BUSLINE_GLES_ONLY
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "engine/core/log.hpp"
#include "engine/render/procedural_meshes.hpp"
#include "engine/render/sprites.hpp"

namespace engine::render {
namespace {

// Shader bodies are valid GLSL 3.30 core and GLSL ES 3.00; the version line is chosen at run time.
// The light is worked out once a vertex, not once a pixel: the meshes are flat-shaded (every
// face has its own vertices with the face's normal), so sun and sky light are the same at every
// pixel of a face anyway, and the faint sun highlight varies too little across a low-poly face to
// be worth a pixel's power and square roots. Only the fog, which follows the distance from the
// eye, is finished per pixel, from the interpolated eye vector (exact across a large ground face).
const char* kMeshVs = R"(
layout(location = 0) in vec4 a_pos;   // xyz, w = rigid part index
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_scrollAxis;    // a scrolling row only (ScrollVertex)
layout(location = 4) in vec4 a_scrollAcross;
uniform mat4 u_viewProj;
uniform mat4 u_model;
uniform mat4 u_parts[16];
uniform vec4 u_tint;
uniform vec2 u_scroll;  // x: the row's offset, 0..1 of an arrow; y: 1 when the mesh is a scrolling row
uniform vec4 u_guide;   // a scrolling row's far arrows: x: least length on screen (NDC y units),
                        // y: the picture's width / height, z: the most an arrow is stretched,
                        // w: the most it is widened
uniform vec3 u_toSun;
uniform vec3 u_sunColor;
uniform vec3 u_ambientSky;
uniform vec3 u_ambientGround;
uniform vec3 u_cameraPos;
uniform float u_specular;
uniform float u_emissive;
uniform vec2 u_night;  // x: lit windows' glow 0..1, y: wet ground 0..1
out vec4 v_color;  // lit colour before fog and lamps; alpha: the tint's (a ghost's translucency)
out vec3 v_toEye;
#ifdef LAMPS
out vec3 v_base;  // the surface's own colour, what a lamp lights
out vec3 v_normal;
#endif
void main() {
    mat4 m = u_model * u_parts[int(a_pos.w + 0.5)];
    vec3 p = a_pos.xyz;
    if (u_scroll.y > 0.5) {
        // The chevron moves from its rest place to `at` along its arrow, and shrinks to nothing
        // within half a spacing of either end, where it wraps round.
        float at = fract(a_scrollAxis.w - u_scroll.x);
        float k = clamp(min(at, 1.0 - at) * 2.0 * a_scrollAcross.w, 0.0, 1.0);
        // The middle of this vertex's arrow, from its chevron's rest place.
        vec3 mid = a_pos.xyz - a_scrollAcross.xyz + a_scrollAxis.xyz * (0.5 - a_scrollAxis.w);
        p += a_scrollAxis.xyz * (at - a_scrollAxis.w) + a_scrollAcross.xyz * (k - 1.0);
        // A far arrow, foreshortened on the ground, would shrink to a dot: it is stretched about
        // its middle, along its length (and a little across), until its ink's two ends (the first
        // chevron's tail and the last one's tip, an eighth of a spacing inside the arrow's ends)
        // lie at least u_guide.x apart on screen. guideArrowStretch() is the same sum on the CPU.
        if (u_guide.x > 0.0 && dot(a_scrollAxis.xyz, a_scrollAxis.xyz) > 0.0) {
            vec3 ink = a_scrollAxis.xyz * (0.5 - 0.125 / a_scrollAcross.w);
            vec4 tail = u_viewProj * (m * vec4(mid - ink, 1.0));
            vec4 head = u_viewProj * (m * vec4(mid + ink, 1.0));
            if (tail.w > 1e-3 && head.w > 1e-3) {
                vec2 d = (head.xy / head.w - tail.xy / tail.w) * vec2(u_guide.y, 1.0);
                float s = clamp(u_guide.x / max(length(d), 1e-6), 1.0, u_guide.z);
                vec3 dir = normalize(a_scrollAxis.xyz);
                vec3 off = p - mid;
                float along = dot(off, dir);
                p = mid + dir * (along * s) + (off - dir * along) * min(sqrt(s), u_guide.w);
            }
        }
    }
    vec4 w = m * vec4(p, 1.0);
    vec4 base = a_color * u_tint;
    vec3 n = normalize(mat3(m) * a_normal);
    float diffuse = max(dot(n, u_toSun), 0.0);
    // Hemisphere ambient: sky colour from above, ground bounce from below.
    vec3 ambient = mix(u_ambientGround, u_ambientSky, n.y * 0.5 + 0.5);
    vec3 toEye = u_cameraPos - w.xyz;
    vec3 h = normalize(u_toSun + toEye / max(length(toEye), 1e-4));
    // A wet ground is darker and shines where the sky reflects in it.
    float wet = u_night.y * step(0.9, n.y);
    float spec = (u_specular + wet * 0.5) * pow(max(dot(n, h), 0.0), 32.0 + wet * 32.0) * step(0.0, diffuse);
    vec3 surface = base.rgb * (1.0 - 0.35 * wet);
    vec3 lit = surface * (ambient + u_sunColor * diffuse) + u_sunColor * spec;
    vec3 c = mix(lit, base.rgb, u_emissive);
    // Lit windows carry alpha 0.5 in their vertex colour (opaque meshes do not blend).
    c = mix(c, vec3(1.0, 0.82, 0.52), u_night.x * clamp(2.0 - 2.0 * a_color.a, 0.0, 1.0));
    v_color = vec4(c, u_tint.a);
#ifdef LAMPS
    v_base = surface * (1.0 - u_emissive);
    v_normal = n;
#endif
    v_toEye = toEye;
    gl_Position = u_viewProj * w;
}
)";

// Lamps and headlights are cones a few metres wide over ground faces tens of metres long: they are
// the one light worked out per pixel, and only after dark. The program comes in two builds, with
// LAMPS for a frame with a lamp lit and without for the rest: under a software rasteriser the
// lamps' loop cost most of a pixel's time even on a day it never ran (Level5's frame fell from
// 79 to 21 ms of CPU on one thread without it), and the day build interpolates 7 values, not 13.
const char* kMeshFs = R"(
in vec4 v_color;
in vec3 v_toEye;
#ifdef LAMPS
in vec3 v_base;
in vec3 v_normal;
#endif
uniform vec3 u_fogColor;
uniform vec2 u_fogRange;  // start, 1 / (end - start), m
uniform vec3 u_cameraPos;
uniform vec2 u_night;          // x: lit windows' glow 0..1, y: wet ground 0..1
uniform int u_spotCount;       // 0 by day: the loop costs nothing then
uniform vec4 u_spotPos[6];     // xyz, w: range (m)
uniform vec4 u_spotDir[6];     // xyz: the way it shines, w: cosine of the cone's half angle
uniform vec3 u_spotColor[6];
out vec4 o_color;
void main() {
    vec3 c = v_color.rgb;
#ifdef LAMPS
    if (u_spotCount > 0) {
        vec3 n = normalize(v_normal);
        vec3 world = u_cameraPos - v_toEye;
        float wet = u_night.y * step(0.9, n.y);
        vec3 light = vec3(0.0);
        for (int i = 0; i < u_spotCount; ++i) {
            vec3 l = u_spotPos[i].xyz - world;
            float d = length(l);
            l /= max(d, 1e-4);
            float cone = smoothstep(u_spotDir[i].w, mix(u_spotDir[i].w, 1.0, 0.4), dot(-l, u_spotDir[i].xyz));
            float fall = clamp(1.0 - d / u_spotPos[i].w, 0.0, 1.0);
            light += u_spotColor[i] * (cone * fall * fall * (max(dot(n, l), 0.0) + wet));
        }
        c += v_base * light;
    }
#endif
    float fog = clamp((length(v_toEye) - u_fogRange.x) * u_fogRange.y, 0.0, 1.0);
    o_color = vec4(mix(c, u_fogColor, fog), v_color.a);
}
)";

// One sprite program serves both the world and the UI: draw() swaps u_viewProj between the camera
// matrix and a pixel projection. u_uvScale corrects the texture coordinates of an image that holds
// fewer rows than they were computed for.
const char* kSpriteVs = R"(
layout(location = 0) in vec3 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_viewProj;
uniform vec2 u_uvScale;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv * u_uvScale;
    v_color = a_color;
    gl_Position = u_viewProj * vec4(a_pos, 1.0);
}
)";

// The vertex colour multiplies the texel, so its alpha fades a sprite under normal blending. Under
// additive blending (source alpha, one) the same alpha scales how much light is added.
const char* kSpriteFs = R"(
in vec2 v_uv;
in vec4 v_color;
uniform sampler2D u_tex;
out vec4 o_color;
void main() {
    o_color = texture(u_tex, v_uv) * v_color;
}
)";

// Returns the shader's name, or 0 with `error` filled in and the shader already deleted, so the
// caller has nothing to free on failure. A driver log longer than the buffer is cut short but
// still ends in a null character.
GLuint compile(GLenum type, const std::string& src, std::string& error) {
    GLuint s = glCreateShader(type);
    const char* p = src.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("shader did not compile: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Builds a program from two bodies that share one header. The header has to come first because
// GLSL wants the #version line before anything else, and any #define follows it there. Returns 0
// with `error` set on failure, after freeing whatever was made up to that point.
GLuint link(const std::string& header, const char* vs, const char* fs, std::string& error) {
    GLuint v = compile(GL_VERTEX_SHADER, header + vs, error);
    if (!v) return 0;
    GLuint f = compile(GL_FRAGMENT_SHADER, header + fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // An attached shader is only marked for deletion here and lives on until its program is
    // deleted, so from now on deleting the program frees all three.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = std::string("shader did not link: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

}  // namespace

// Owns the linked programs and their uniform locations. A name of 0 means not linked, and the
// destructor skips it, so a renderer that only ever drew sprites frees just the sprite program.
struct Renderer::Programs {
    std::string header;  // the GLSL version line (and precision for ES)
    GLuint sprite = 0;
    bool meshFailed = false;  // linking was tried and failed: not tried again
    struct Mesh {
        GLuint id = 0;
        // The order of these fields matters: prepareMeshProgram fills the struct from a positional
        // list, and as they share one type, a field added or moved on one side only would compile
        // and send values to the wrong uniforms. parts1 is the location of u_parts[1], so an
        // item's matrices can be written without touching slot 0.
        GLint viewProj, model, parts, parts1, tint, toSun, sunColor, ambientSky, ambientGround, fogColor,
            fogRange, cameraPos, specular, emissive, scroll, guide, night, spotCount, spotPos, spotDir,
            spotColor;
    };
    Mesh day{}, lamps{};  // the 3D program without and with lamps lit
    // Filled by position in create(), so this order must match the list there.
    struct {
        GLint viewProj, tex, uvScale;
    } s{};
    ~Programs() {
        if (day.id) glDeleteProgram(day.id);
        if (lamps.id) glDeleteProgram(lamps.id);
        if (sprite) glDeleteProgram(sprite);
    }
};

// One mesh on the GPU: a vertex array object that remembers the attribute layout and index buffer,
// plus the buffers behind it. It owns those names and deletes them in its destructor, which needs
// the context unless they have been set to 0 first.
struct Renderer::GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLuint scrollVbo = 0;  // a scrolling row's ScrollVertex stream (attributes 3 and 4)
    // Number of indices, not vertices; the draw statistics count a third of it as triangles.
    GLsizei count = 0;
    bool scrolls = false;
    // Highest rigid part index the vertices use. At 0 the mesh reads only matrix slot 0, which
    // stays the identity, so draw() need not clear matrices left behind by an earlier item.
    int maxPart = 0;
    Aabb bounds;
    void upload(const MeshData& d) { upload(d.vertices, d.indices, d.scroll, d.maxPart, d.bounds()); }
    // Creates the GL objects on the first call and only replaces the buffer contents on later
    // ones, so an updated mesh keeps its vertex array. The spans are read during the call only:
    // glBufferData copies them, and the caller may free its memory afterwards.
    void upload(std::span<const Vertex> vertices, std::span<const std::uint32_t> indices,
                std::span<const ScrollVertex> scroll, int parts, const Aabb& box) {
        if (!vao) {
            glGenVertexArrays(1, &vao);
            glGenBuffers(1, &vbo);
            glGenBuffers(1, &ibo);
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
            glEnableVertexAttribArray(0);
            // Four floats are read starting at pos; the vertex shader takes the fourth as the
            // rigid part index, so it has to follow x, y and z directly in Vertex.
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, pos));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, normal));
            glEnableVertexAttribArray(2);
            // Normalised bytes: 0..255 arrives in the shader as 0..1. Alpha is not opacity here; a
            // value near half marks a lit window in the mesh shader.
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                                  (void*)offsetof(Vertex, color));
        } else {
            // Binding the vertex array brings its index buffer back with it, but GL_ARRAY_BUFFER
            // is not part of that state. Without the next bind the vertices would go into
            // whichever buffer was bound last.
            glBindVertexArray(vao);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
        }
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                     GL_STATIC_DRAW);
        // Indices are 32 bits wide, which is where the 4 comes from and why the draw calls pass
        // GL_UNSIGNED_INT.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
        // The scroll stream runs parallel to the vertices, so it is taken only with exactly one
        // entry per vertex. With 300 vertices and 299 entries the mesh is drawn as a plain one
        // rather than letting the GPU read past the buffer.
        if (!scroll.empty() && scroll.size() == vertices.size()) {
            if (!scrollVbo) {
                glGenBuffers(1, &scrollVbo);
                glBindBuffer(GL_ARRAY_BUFFER, scrollVbo);
                glEnableVertexAttribArray(3);
                glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, sizeof(ScrollVertex),
                                      (void*)offsetof(ScrollVertex, axis));
                glEnableVertexAttribArray(4);
                glVertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, sizeof(ScrollVertex),
                                      (void*)offsetof(ScrollVertex, across));
            }
            glBindBuffer(GL_ARRAY_BUFFER, scrollVbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(scroll.size() * sizeof(ScrollVertex)), scroll.data(),
                         GL_STATIC_DRAW);
            scrolls = true;
        } else if (scrollVbo) {
            // An update turned a scrolling mesh into a plain one. The attributes are switched off
            // before their buffer goes, so the vertex array no longer fetches from it; the shader
            // ignores them while u_scroll.y is 0.
            glDisableVertexAttribArray(3);
            glDisableVertexAttribArray(4);
            glDeleteBuffers(1, &scrollVbo);
            scrollVbo = 0;
            scrolls = false;
        }
        // Unbound so that a later bind of some other index buffer cannot be recorded into this
        // mesh's vertex array.
        glBindVertexArray(0);
        count = GLsizei(indices.size());
        maxPart = parts;
        bounds = box;
    }
    ~GpuMesh() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (ibo) glDeleteBuffers(1, &ibo);
        if (scrollVbo) glDeleteBuffers(1, &scrollVbo);
    }
};

// An offscreen framebuffer with colour and depth storage, used both for captured images and for
// the scaled-down 3D view. It owns its GL names and frees them when it is destroyed.
struct Renderer::Target {
    glm::ivec2 size{0};
    // The count that was asked for, not the one the driver granted. renderToImage compares
    // requests with it, so asking for 8 on a device that stops at 4 still reuses the target
    // instead of rebuilding it on each call.
    int samples = 1;
    GLuint fbo = 0, color = 0, depth = 0;
    GLuint resolveFbo = 0, resolveColor = 0;  // when multisampled
    ~Target() {
        // Nothing was created, or the names were zeroed because the context is gone. Beyond this
        // point a zero among the names is harmless, since GL ignores 0 in its delete calls; a
        // target without multisampling has zeros for the resolve pair.
        if (!fbo && !color) return;
        GLuint f[2] = {fbo, resolveFbo}, r[3] = {color, depth, resolveColor};
        glDeleteFramebuffers(2, f);
        glDeleteRenderbuffers(3, r);
    }
};

// Needs a current GL context. Checks the version, links the sprite program and sets up the sprite
// buffer's layout; any failure returns a message, and the half-built renderer is destroyed on the
// way out.
Result<std::unique_ptr<Renderer>> Renderer::create() {
    std::string error;
    std::unique_ptr<Renderer> r(new Renderer());
#ifdef BUSLINE_GLES_ONLY
    // "OpenGL ES 3.2 Mesa ...": an ES context names its version right after "OpenGL ES".
    r->desktop_ = false;
    // If the version string is missing or does not match the pattern, both numbers stay 0 and the
    // version check below refuses the context.
    int major = 0, minor = 0;
    if (const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION)))
        std::sscanf(v, "OpenGL ES %d.%d", &major, &minor);
    const int version = major * 10 + minor;
#else
    r->desktop_ = epoxy_is_desktop_gl();
    // epoxy gives ten times the major version plus the minor, so 3.3 is 33, the same form the ES
    // branch builds by hand.
    const int version = epoxy_gl_version();
#endif
    // The two families have different floors: 31 passes on OpenGL ES but fails on desktop, where
    // the shaders need GLSL 3.30.
    if (version < 30 || (r->desktop_ && version < 33)) {
        return fail("OpenGL 3.3 or OpenGL ES 3.0 is needed, the context has " + std::to_string(version / 10) +
                    "." + std::to_string(version % 10));
    }
    const std::string header =
        r->desktop_ ? "#version 330 core\n" : "#version 300 es\nprecision highp float;\n";
    r->prog_ = std::make_unique<Programs>();
    Programs& p = *r->prog_;
    p.header = header;
    // The 3D program waits for the first mesh (prepareMeshProgram): a splash screen draws none.
    p.sprite = link(header, kSpriteVs, kSpriteFs, error);
    if (!p.sprite) return fail(error);
    auto u = [&](const char* n) { return glGetUniformLocation(p.sprite, n); };
    p.s = {u("u_viewProj"), u("u_tex"), u("u_uvScale")};

    glGenVertexArrays(1, &r->spriteVao_);
    glGenBuffers(1, &r->spriteVbo_);
    // The layout is recorded here once, against a buffer name that still has no storage. draw()
    // allocates and grows the storage under that same name, so the attribute pointers stay valid.
    glBindVertexArray(r->spriteVao_);
    glBindBuffer(GL_ARRAY_BUFFER, r->spriteVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), (void*)offsetof(SpriteVertex, pos));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SpriteVertex), (void*)offsetof(SpriteVertex, uv));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(SpriteVertex),
                          (void*)offsetof(SpriteVertex, color));
    glBindVertexArray(0);
    // GL holds on to an error until it is read, so one check at the end covers the setup calls
    // above.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        return fail("GL error " + std::to_string(e) + " while setting up the renderer");
    }
    return r;
}

// Meshes, targets and programs delete their GL objects in their own destructors, which do nothing
// for names of 0; the textures and sprite buffers are bare names and are freed here by hand.
Renderer::~Renderer() {
    if (!SDL_GL_GetCurrentContext()) {
        // The window (and its context) went first: GL objects died with it, nothing to free.
        for (auto* v : {&meshes_, &statics_})
            for (auto& m : *v)
                if (m) m->vao = m->vbo = m->ibo = m->scrollVbo = 0;
        if (target_)
            target_->fbo = target_->resolveFbo = target_->color = target_->depth = target_->resolveColor = 0;
        if (prog_) prog_->day.id = prog_->lamps.id = prog_->sprite = 0;
        textures_.clear();
        spriteVao_ = spriteVbo_ = 0;
    }
    meshes_.clear();
    statics_.clear();
    for (auto& [img, t] : textures_) glDeleteTextures(1, &t.id);
    if (spriteVao_) glDeleteVertexArrays(1, &spriteVao_);
    if (spriteVbo_) glDeleteBuffers(1, &spriteVbo_);
    target_.reset();
    prog_.reset();
}

// Links both builds of the 3D program the first time a mesh has to be drawn, then answers from the
// stored result. They succeed or fail together: if the second does not link, the first is deleted
// too, so day.id alone says whether meshes can be drawn. A failure is logged once and not retried.
bool Renderer::prepareMeshProgram() {
    Programs& p = *prog_;
    if (p.day.id || p.meshFailed) return p.day.id != 0;
    std::string error;
    for (auto [m, defines] : {std::pair{&p.day, ""}, std::pair{&p.lamps, "#define LAMPS\n"}}) {
        m->id = link(p.header + defines, kMeshVs, kMeshFs, error);
        if (!m->id) {
            p.meshFailed = true;
            if (p.day.id) glDeleteProgram(p.day.id);
            p.day.id = 0;
            Log::engine("the 3D view cannot be drawn: " + error);
            return false;
        }
        // A uniform that a build does not use, such as the lamp arrays in the day build, gets
        // location -1. GL silently ignores writes to -1, so draw() can set the same uniforms
        // whichever program is active.
        auto u = [&](const char* n) { return glGetUniformLocation(m->id, n); };
        const GLuint id = m->id;
        *m = {id,
              u("u_viewProj"),
              u("u_model"),
              u("u_parts"),
              u("u_parts[1]"),
              u("u_tint"),
              u("u_toSun"),
              u("u_sunColor"),
              u("u_ambientSky"),
              u("u_ambientGround"),
              u("u_fogColor"),
              u("u_fogRange"),
              u("u_cameraPos"),
              u("u_specular"),
              u("u_emissive"),
              u("u_scroll"),
              u("u_guide"),
              u("u_night"),
              u("u_spotCount"),
              u("u_spotPos"),
              u("u_spotDir"),
              u("u_spotColor")};
    }
    return true;
}

// Uploads the mesh and returns its slot number plus one, which leaves 0 free to mean no mesh: slot
// 2 gives id 3. A removed mesh's id can be handed out again, so whoever holds an id has to forget
// it after removeMesh, or it may come to name a different mesh.
MeshId Renderer::addMesh(const MeshData& mesh) {
    auto g = std::make_unique<GpuMesh>();
    g->upload(mesh);
    ++meshUploads_;
    // Reuse a freed slot so long runs that rebuild meshes do not grow the table.
    for (std::size_t i = 0; i < meshes_.size(); ++i)
        if (!meshes_[i]) {
            meshes_[i] = std::move(g);
            return MeshId(i + 1);
        }
    meshes_.push_back(std::move(g));
    return MeshId(meshes_.size());
}

// Replaces the geometry under an id that stays valid. Returns false, without uploading, for 0, an
// id past the table or a removed mesh.
bool Renderer::updateMesh(MeshId id, const MeshData& mesh) {
    if (id == 0 || id > meshes_.size() || !meshes_[id - 1]) return false;
    meshes_[id - 1]->upload(mesh);
    ++meshUploads_;
    return true;
}

// Empties the slot without erasing it: erasing would shift the later meshes and make their ids
// wrong. Unknown and already removed ids are ignored.
void Renderer::removeMesh(MeshId id) {
    if (id > 0 && id <= meshes_.size()) meshes_[id - 1].reset();
}

Aabb Renderer::meshBounds(MeshId id) const {
    if (id == 0 || id > meshes_.size() || !meshes_[id - 1]) return {};
    return meshes_[id - 1]->bounds;
}

// Material ids are plain indices starting at 0, unlike mesh ids. A later setMaterials replaces the
// whole table, including what was added here.
MaterialId Renderer::addMaterial(const Material& m) {
    materials_.push_back(m);
    return MaterialId(materials_.size() - 1);
}

// An empty list still leaves one default material, because material() falls back to entry 0 and
// needs it to exist.
void Renderer::setMaterials(const std::vector<Material>& all) {
    // Called every frame with the same table: assign in place, keeping the storage.
    if (all.empty())
        materials_.assign(1, Material{});
    else
        materials_.assign(all.begin(), all.end());
}

// An id past the end gets material 0, so an item that outlives its material is drawn in a default
// look instead of reading outside the table. The reference is good until the table changes.
const Material& Renderer::material(MaterialId id) const {
    return id < materials_.size() ? materials_[id] : materials_[0];
}

// Takes ownership of the batches and passes on views into them. The shared pointer keeps the
// vertex and index storage alive until the uploads are done; the local list of views may go, since
// the overload copies it.
void Renderer::setStaticBatches(std::vector<StaticBatch> batches) {
    auto held = std::make_shared<std::vector<StaticBatch>>(std::move(batches));
    std::vector<StaticBatchView> views;
    views.reserve(held->size());
    for (const auto& b : *held)
        views.push_back({b.material, b.mesh.vertices, b.mesh.indices, b.mesh.maxPart, b.bounds});
    setStaticBatches(views, std::move(held));
}

// Replaces the whole static city. Only material and bounds are kept at once, enough for culling;
// the geometry waits in pendingStatics_ until draw() sends it. `keep` has to own the memory the
// views point to, and it must not be null when there are batches, because draw() also takes a
// non-null keep as the sign that uploads are pending.
void Renderer::setStaticBatches(std::span<const StaticBatchView> batches, std::shared_ptr<const void> keep) {
    statics_.clear();
    staticInfo_.clear();
    statics_.resize(batches.size());
    for (const auto& b : batches) staticInfo_.push_back({b.material, b.bounds});
    pendingStatics_.assign(batches.begin(), batches.end());
    pendingKeep_ = std::move(keep);
    staticsDrawnOnce_ = false;
}

// Uploads batch i unless an earlier frame already did. It may be called only while pendingStatics_
// is still filled, which draw() ensures by clearing that list after the last upload.
void Renderer::sendStatic(std::uint32_t i) {
    if (statics_[i]) return;
    const StaticBatchView& b = pendingStatics_[i];
    auto g = std::make_unique<GpuMesh>();
    g->upload(b.vertices, b.indices, {}, b.maxPart, b.bounds);
    ++meshUploads_;
    statics_[i] = std::move(g);
}

// Returns the GL texture for an image and leaves it bound on the active texture unit, which draw()
// relies on. Textures are looked up by the image's address, so an image must stay at one place
// while it is in use. Changed pixels are sent again only when the image's version number changes
// too.
unsigned Renderer::texture(const Image& img) {
    Tex& t = textures_[&img];
    if (t.id == 0) {
        glGenTextures(1, &t.id);
        glBindTexture(GL_TEXTURE_2D, t.id);
        // No mipmaps are uploaded, so the minifying filter has to be one that does not ask for
        // them; the GL default does, and the texture would count as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, t.id);
    }
    if (t.version != img.version) {
        // Pixel rows are taken as tightly packed, whatever alignment other code left set.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.rgba.data());
        t.version = img.version;
    }
    return t.id;
}

// Draws a range of the shared sprite buffer, counted in vertices. The caller must already have
// bound the sprite vertex array, program, texture and blend mode.
void Renderer::drawSprites(const std::vector<SpriteVertex>& v, std::uint32_t first, std::uint32_t count) {
    if (count == 0) return;
    glDrawArrays(GL_TRIANGLES, GLint(first), GLsizei(count));
    ++stats_.drawCalls;
    stats_.triangles += count / 3;
    (void)v;
}

void Renderer::render(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size) {
    draw(scene, ui, size, 0);
}

// Runs the frame in a fixed order: plan, clear, opaque moving meshes, static city, translucent
// meshes, shadows, glows, optional upscale, UI. `fbo` is the final target, 0 for the window;
// sceneFbo is where the 3D part goes, and the two differ only when the view is drawn at reduced
// size.
void Renderer::draw(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size, unsigned fbo) {
    stats_ = {};
    // A minimised window can report a height of 0, which would make the aspect ratio below divide
    // by zero.
    size = glm::max(size, glm::ivec2(1));
    const SpriteAtlas& atlas = spriteAtlas();
    const Sprite* blob = atlas.find("blob");
    const Sprite* glow = atlas.find("glow");
    // The plan holds indices into scene.items and staticInfo_ along with the ready-made shadow and
    // glow vertices, so neither list may change until the frame is finished. The atlas must
    // contain both sprites, as their coordinates are read directly.
    prepareFrame(scene, staticInfo_, float(size.x) / float(size.y), blob->uv, glow->uv, plan_);
    stats_.culled = plan_.culled;

    // The 3D view at the player's resolution scale, scaled up into the target before the UI,
    // which stays sharp at full size. A multisampled target cannot take the scaling blit.
    glm::ivec2 sceneSize = size;
    unsigned sceneFbo = fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (resolutionScale_ < 0.999f) {
        GLint sampleBuffers = 0;
        // The query answers for the framebuffer bound at the moment, which is why fbo is bound
        // just before.
        glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
        // At scale 0.5 a 1920 x 1080 view is drawn at 960 x 540. If the small target cannot be
        // made, sceneFbo stays at fbo and the frame is drawn at full size.
        const glm::ivec2 low = glm::max(glm::ivec2(glm::vec2(size) * resolutionScale_), glm::ivec2(1));
        if (sampleBuffers == 0 && lowResTarget(low)) {
            sceneSize = low;
            sceneFbo = lowRes_->fbo;
        }
    }
    // Needed even at full size: lowResTarget leaves its own framebuffer bound when it builds one,
    // whether that worked or not.
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glViewport(0, 0, sceneSize.x, sceneSize.y);
    const glm::vec4 cc = scene.env.clearColor;
    glClearColor(cc.r, cc.g, cc.b, 1.f);
    // glClear obeys the depth mask, so with writing switched off the old depth values would
    // survive and hide the new frame.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Opaque meshes.
    const Programs& p = *prog_;
    // The sprite passes of the previous frame ended with culling off, so the state the meshes need
    // is set again in full.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    const bool anyMesh = !plan_.staticDraws.empty() || !plan_.dynamicDraws.empty();
    if (anyMesh && prepareMeshProgram()) {
        const Environment& env = scene.env;
        // The lamp program is used only when a spot is lit. Both programs get the same uniform
        // calls below.
        const Programs::Mesh& pm = env.spotCount > 0 ? p.lamps : p.day;
        glUseProgram(pm.id);
        glUniformMatrix4fv(pm.viewProj, 1, GL_FALSE, glm::value_ptr(plan_.viewProj));
        // The scene gives the direction the light travels; the shader wants the way towards the
        // sun, hence the minus. The direction must not be zero, or normalising it gives no usable
        // vector.
        const glm::vec3 toSun = -glm::normalize(env.sunDirection);
        glUniform3fv(pm.toSun, 1, glm::value_ptr(toSun));
        const glm::vec3 sun = glm::vec3(env.sunColor) * env.sunIntensity;
        glUniform3fv(pm.sunColor, 1, glm::value_ptr(sun));
        glUniform3fv(pm.ambientSky, 1, glm::value_ptr(glm::vec3(env.ambientSky)));
        glUniform3fv(pm.ambientGround, 1, glm::value_ptr(glm::vec3(env.ambientGround)));
        glUniform3fv(pm.fogColor, 1, glm::value_ptr(glm::vec3(env.fogColor)));
        // The shader multiplies by the inverse length instead of dividing per pixel. With fog from
        // 60 to 320 m, a point at 190 m gets (190 - 60) / 260 = 0.5. The lower bound avoids
        // dividing by zero when start and end coincide.
        glUniform2f(pm.fogRange, env.fogStart, 1.f / std::max(env.fogEnd - env.fogStart, 1e-3f));
        glUniform3fv(pm.cameraPos, 1, glm::value_ptr(plan_.cameraPos));
        glUniform2f(pm.night, env.windowLights, env.wetness);
        // NDC spans 2 units over the height of the view, so doubling turns a share of that height
        // into the units the shader measures in. The aspect comes from the full size, the shape
        // the picture has after upscaling.
        glUniform4f(pm.guide, 2.f * procedural::kGuideArrowAimShare, float(size.x) / float(size.y),
                    procedural::kGuideArrowMaxStretch, procedural::kGuideArrowMaxWiden);
        {
            glm::vec4 pos[Environment::kMaxSpots], dir[Environment::kMaxSpots];
            glm::vec3 col[Environment::kMaxSpots];
            // The arrays here hold kMaxSpots entries and the shader declares 6, so a larger count
            // from the scene is cut, and kMaxSpots itself may not exceed the shader's 6.
            const int n = std::clamp(env.spotCount, 0, Environment::kMaxSpots);
            for (int i = 0; i < n; ++i) {
                const SpotDesc& s = env.spots[i];
                pos[i] = glm::vec4(s.position, s.range);
                dir[i] = glm::vec4(s.direction, s.cosHalfAngle);
                col[i] = s.color;
            }
            glUniform1i(pm.spotCount, n);
            if (n > 0) {
                glUniform4fv(pm.spotPos, n, glm::value_ptr(pos[0]));
                glUniform4fv(pm.spotDir, n, glm::value_ptr(dir[0]));
                glUniform3fv(pm.spotColor, n, glm::value_ptr(col[0]));
            }
        }
        // Built once and kept for later frames. The shader's u_parts has 16 slots, so kMaxParts
        // has to stay within that.
        static const std::vector<glm::mat4> identities(kMaxParts, glm::mat4(1));
        glUniformMatrix4fv(pm.parts, kMaxParts, GL_FALSE, glm::value_ptr(identities[0]));
        bool partsDirty = false;
        // A value meant to match no material id, so the first useMaterial call really sets the
        // uniforms. Later calls skip the work while the material stays the same.
        MaterialId current = ~0u;
        auto useMaterial = [&](MaterialId id) {
            if (id == current) return;
            current = id;
            // Only specular and emissive are set here. The material's colour reaches the shader
            // through u_tint, which each draw sets itself, since a moving item multiplies in its
            // own tint.
            const Material& m = material(id);
            glUniform1f(pm.specular, m.specular);
            glUniform1f(pm.emissive, m.emissive);
            return;
        };
        const glm::mat4 I(1);
        glUniformMatrix4fv(pm.model, 1, GL_FALSE, glm::value_ptr(I));
        glUniform2f(pm.scroll, 0.f, 0.f);
        bool scrolling = false;
        if (pendingKeep_) {
            // The first frame after a change sends what it draws; the next one sends the rest.
            if (staticsDrawnOnce_) {
                for (std::uint32_t i = 0; i < statics_.size(); ++i) sendStatic(i);
                // With the last batch on the GPU the memory behind the views is no longer needed,
                // and dropping pendingKeep_ also ends this upload step for the frames to come.
                pendingStatics_.clear();
                pendingKeep_.reset();
            } else {
                // The static loop below dereferences the batches in this same list, so they have
                // to be uploaded before it runs.
                for (std::uint32_t i : plan_.staticDraws) sendStatic(i);
                staticsDrawnOnce_ = true;
            }
        }
        // Moving things first: the bus fills the middle of the view close to the camera.
        // Translucent meshes (a tint with alpha below 1, such as a ghost) are drawn last, after
        // the city, blended over it without writing depth.
        bool anyTranslucent = false;
        // Draws one moving item if it belongs to the current pass. It runs over the same list
        // twice, first for opaque items and then for translucent ones, and keeps the part and
        // scroll uniforms in step with what was drawn before.
        auto drawDynamic = [&](std::uint32_t i, bool translucentPass) {
            const DrawItem& it = scene.items[i];
            if (it.mesh > meshes_.size() || !meshes_[it.mesh - 1]) return;
            const glm::vec4 tint = material(it.material).color * it.tint;
            // An item with alpha 0.5 met in the opaque pass is skipped and remembered in
            // anyTranslucent, which is what makes the second pass run. In that pass it is the
            // opaque items that are skipped.
            if ((tint.a < 0.999f) != translucentPass) {
                anyTranslucent = anyTranslucent || !translucentPass;
                return;
            }
            const GpuMesh& g = *meshes_[it.mesh - 1];
            useMaterial(it.material);
            glUniform4fv(pm.tint, 1, glm::value_ptr(tint));
            glUniformMatrix4fv(pm.model, 1, GL_FALSE, glm::value_ptr(it.model));
            // The item's range must lie inside scene.parts: offset 10 with 5 matrices needs at
            // least 15 there. A range that does not fit is treated as no parts, and the mesh is
            // drawn in its rest shape.
            if (it.partsCount > 0 && it.partsOffset + it.partsCount <= scene.parts.size()) {
                // Part 0 stays the identity; the item's matrices fill slots 1..n.
                const std::uint32_t n = std::min<std::uint32_t>(it.partsCount, kMaxParts - 1);
                glUniformMatrix4fv(pm.parts1, GLsizei(n), GL_FALSE,
                                   glm::value_ptr(scene.parts[it.partsOffset]));
                partsDirty = true;
            } else if (partsDirty && g.maxPart > 0) {
                glUniformMatrix4fv(pm.parts, kMaxParts, GL_FALSE, glm::value_ptr(identities[0]));
                partsDirty = false;
            }
            if (g.scrolls) {
                // Only the fraction counts, since the picture repeats: 2.25 becomes 0.25 and -0.25
                // becomes 0.75. Taking it here also keeps precision when the offset has grown
                // large.
                glUniform2f(pm.scroll, it.scroll - std::floor(it.scroll), 1.f);
                scrolling = true;
            } else if (scrolling) {
                glUniform2f(pm.scroll, 0.f, 0.f);
                scrolling = false;
            }
            glBindVertexArray(g.vao);
            glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
            ++stats_.dynamicDraws;
            stats_.triangles += std::uint32_t(g.count / 3);
        };
        for (std::uint32_t i : plan_.dynamicDraws) drawDynamic(i, false);
        // Then the city, nearest first, behind what is already drawn: the bus and the cars in front
        // of the camera hide part of it, and hidden pixels are not shaded.
        glUniformMatrix4fv(pm.model, 1, GL_FALSE, glm::value_ptr(I));
        if (partsDirty) glUniformMatrix4fv(pm.parts, kMaxParts, GL_FALSE, glm::value_ptr(identities[0]));
        partsDirty = false;
        if (scrolling) glUniform2f(pm.scroll, 0.f, 0.f);
        scrolling = false;
        for (std::uint32_t i : plan_.staticDraws) {
            const GpuMesh& g = *statics_[i];
            useMaterial(staticInfo_[i].material);
            // A batch has no item tint, so the material's colour is used alone. Batches are drawn
            // with blending off, whatever the alpha of that colour.
            glUniform4fv(pm.tint, 1, glm::value_ptr(material(staticInfo_[i].material).color));
            glBindVertexArray(g.vao);
            glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
            ++stats_.drawCalls;
            ++stats_.staticDraws;
            stats_.triangles += std::uint32_t(g.count / 3);
        }
        if (anyTranslucent) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            // The depth test is still on, so buildings in front hide a translucent mesh. Without
            // depth writes such meshes do not cut holes in one another or in the glows drawn
            // later.
            for (std::uint32_t i : plan_.dynamicDraws) drawDynamic(i, true);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
        }
    }
    // Sprites: blob shadows (darkening), glows (added light), then the UI on top.
    const std::size_t total =
        plan_.shadowVertices.size() + plan_.glowVertices.size() + (ui ? ui->vertices().size() : 0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Sprites are mostly transparent quads; if they wrote depth, their empty corners would hide
    // whatever is drawn behind them afterwards. World sprites are still tested against the depth
    // of the meshes.
    glDepthMask(GL_FALSE);
    glUseProgram(p.sprite);
    glUniform1i(p.s.tex, 0);
    glUniform2f(p.s.uvScale, 1.f, 1.f);
    // texture() binds to the active unit, which has to be the unit 0 that the sampler was just
    // told to read.
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(spriteVao_);
    // The vertex array does not bring this binding back, and the buffer calls below write to
    // whatever is bound here.
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo_);
    if (total > 0) {
        const std::size_t bytes = total * sizeof(SpriteVertex);
        if (bytes > spriteVboBytes_) {
            // Growing at least doubles the capacity, so a slowly growing UI does not reallocate
            // each frame: a need of 1100 bytes over a capacity of 1000 gives 2000. Reallocating
            // drops the old contents, which is fine because the lists are written again below on
            // each frame.
            spriteVboBytes_ = std::max(bytes, spriteVboBytes_ * 2);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(spriteVboBytes_), nullptr, GL_DYNAMIC_DRAW);
        }
        std::size_t off = 0;
        // Packs the lists one after another: with 6 shadow and 12 glow vertices the UI starts at
        // vertex 18. The draw calls below compute their first vertex from the same order, so the
        // two must change together.
        auto put = [&](const std::vector<SpriteVertex>& v) {
            if (!v.empty())
                glBufferSubData(GL_ARRAY_BUFFER, GLintptr(off * sizeof(SpriteVertex)),
                                GLsizeiptr(v.size() * sizeof(SpriteVertex)), v.data());
            off += v.size();
        };
        put(plan_.shadowVertices);
        put(plan_.glowVertices);
        if (ui) put(ui->vertices());
    }
    glUniformMatrix4fv(p.s.viewProj, 1, GL_FALSE, glm::value_ptr(plan_.viewProj));
    glBindTexture(GL_TEXTURE_2D, texture(atlas.image()));
    // Shadows lie on the ground at almost its depth. The negative offset pulls them slightly
    // towards the eye so they pass the depth test instead of flickering.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.f, -2.f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawSprites(plan_.shadowVertices, 0, std::uint32_t(plan_.shadowVertices.size()));
    glDisable(GL_POLYGON_OFFSET_FILL);
    // Glows add to what is already there, so where they overlap the light gets brighter and their
    // order among themselves does not matter.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    drawSprites(plan_.glowVertices, std::uint32_t(plan_.shadowVertices.size()),
                std::uint32_t(plan_.glowVertices.size()));

    // World sprites are already in the small picture and are scaled up with it. The blit covers
    // the whole target, so that one needs no clear of its own; its depth is neither cleared nor
    // copied, and the UI does without it.
    if (sceneFbo != fbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glBlitFramebuffer(0, 0, sceneSize.x, sceneSize.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, size.x, size.y);
        stats_.sceneScaled = true;
    }

    if (ui && !ui->vertices().empty()) {
        glDisable(GL_DEPTH_TEST);
        // Pixels, origin top-left, y down.
        const glm::mat4 ortho = glm::ortho(0.f, float(size.x), float(size.y), 0.f, -1.f, 1.f);
        // Sends UI vertices straight from pixels to the screen: in an 800 x 600 view the point
        // (400, 150) lands at x 0, y 0.5 in NDC, the middle of the upper half.
        glUniformMatrix4fv(p.s.viewProj, 1, GL_FALSE, glm::value_ptr(ortho));
        const std::uint32_t base = std::uint32_t(plan_.shadowVertices.size() + plan_.glowVertices.size());
        // The atlas is still bound from the shadow and glow passes. Following the bound image this
        // way means a run of batches with one texture costs a single bind.
        const Image* bound = &atlas.image();
        for (const UiBatch& b : ui->batches()) {
            if (!b.texture) continue;
            if (b.texture != bound) {
                glBindTexture(GL_TEXTURE_2D, texture(*b.texture));
                bound = b.texture;
                // A growing atlas holds fewer rows than its coordinates count.
                glUniform2f(p.s.uvScale, 1.f, float(bound->uvRows()) / float(std::max(bound->height, 1)));
            }
            glBlendFunc(GL_SRC_ALPHA, b.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            // A batch counts its vertices from the start of the UI list, so the shadows and glows
            // ahead of it in the shared buffer are added on.
            drawSprites(ui->vertices(), base + b.first, b.count);
            ++stats_.uiDraws;
        }
    }
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

namespace {
// Reads the framebuffer bound for reading, which the caller must have set and which must not be
// multisampled, into a top-down RGBA image. For a height of 3, image row 0 comes from GL row 2.
Image readPixels(glm::ivec2 size) {
    Image img(size.x, size.y);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows(img.rgba.size());
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL rows start at the bottom; images start at the top.
    const std::size_t stride = std::size_t(size.x) * 4;
    for (int y = 0; y < size.y; ++y)
        std::memcpy(&img.rgba[std::size_t(y) * stride], &rows[std::size_t(size.y - 1 - y) * stride], stride);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // screenshots are opaque
    img.version = 1;
    return img;
}
}  // namespace

// Scales the 3D view only, between a quarter and full size. NaN and infinity become 1; NaN would
// otherwise slip through the clamp, because its comparisons are false.
void Renderer::setResolutionScale(float s) {
    resolutionScale_ = std::isfinite(s) ? std::clamp(s, 0.25f, 1.f) : 1.f;
}

// Makes sure lowRes_ has exactly this size, rebuilding only when the size changes. Returns false
// and leaves lowRes_ empty if the driver rejects the framebuffer. A rebuild changes the
// framebuffer binding, so the caller has to bind its own again.
bool Renderer::lowResTarget(glm::ivec2 size) {
    if (lowRes_ && lowRes_->size == size) return true;
    lowRes_.reset();
    auto t = std::make_unique<Target>();
    t->size = size;
    glGenFramebuffers(1, &t->fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glGenRenderbuffers(1, &t->color);
    glBindRenderbuffer(GL_RENDERBUFFER, t->color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->color);
    glGenRenderbuffers(1, &t->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) lowRes_ = std::move(t);
    return ok;
}

// Draws the scene offscreen and returns it as an image. The size is held to 1..8192 a side, so the
// result can be smaller than requested and its own width and height are the ones to use. The
// target is kept for the next call with the same size and sample count.
Image Renderer::renderToImage(const Scene3D& scene, const UiDrawList* ui, glm::ivec2 size, int samples) {
    size = glm::clamp(size, glm::ivec2(1), glm::ivec2(8192));
    samples = std::clamp(samples, 1, 8);
    if (resolutionScale_ < 0.999f)
        samples = 1;  // as the player sees it: a scaled view takes no multisampling
    if (!target_ || target_->size != size || target_->samples != samples) {
        // The old target is freed before the new one is made, so two large ones do not sit in
        // video memory together.
        target_.reset();
        auto t = std::make_unique<Target>();
        t->size = size;
        t->samples = samples;
        GLint maxSamples = 1;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // Asking for more samples than the driver supports is a GL error, so the request is
        // lowered. If that leaves 1, plain storage is used and no resolve target is made.
        const int s = std::min(samples, int(maxSamples));
        glGenFramebuffers(1, &t->fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glGenRenderbuffers(1, &t->color);
        glBindRenderbuffer(GL_RENDERBUFFER, t->color);
        if (s > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_RGBA8, size.x, size.y);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->color);
        glGenRenderbuffers(1, &t->depth);
        glBindRenderbuffer(GL_RENDERBUFFER, t->depth);
        if (s > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, GL_DEPTH24_STENCIL8, size.x, size.y);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->depth);
        // glReadPixels cannot read a multisampled framebuffer, so a second one with a single
        // sample is added to receive the averaged picture.
        if (s > 1) {
            glGenFramebuffers(1, &t->resolveFbo);
            glBindFramebuffer(GL_FRAMEBUFFER, t->resolveFbo);
            glGenRenderbuffers(1, &t->resolveColor);
            glBindRenderbuffer(GL_RENDERBUFFER, t->resolveColor);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->resolveColor);
        }
        // The block above may have left the resolve framebuffer bound; the check is meant for the
        // one that will be drawn into.
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return {};  // an empty image: the caller reports it
        }
        target_ = std::move(t);
    }
    draw(scene, ui, size, target_->fbo);
    // Resolving is a blit between rectangles of equal size, which GL requires when the source is
    // multisampled. The result then becomes the framebuffer that readPixels reads.
    if (target_->resolveFbo) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_->resolveFbo);
        glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, size.x, size.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->resolveFbo);
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target_->fbo);
    }
    Image img = readPixels(size);
    // Hands the window back, so later GL work does not land in the offscreen target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return img;
}

// Copies what the window holds. Call it after render() and before the buffers are swapped, since a
// swap leaves the back buffer's contents undefined. The size should not exceed the window, as
// pixels outside it have no defined value.
Image Renderer::readDefaultFramebuffer(glm::ivec2 size) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return readPixels(glm::max(size, glm::ivec2(1)));
}

}  // namespace engine::render
