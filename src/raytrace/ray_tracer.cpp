// The ray tracer: an Embree scene of one point geometry (the spheres), one
// curve geometry of flat-capped linear cones (the cylinders) and one triangle
// geometry per mesh; pictures traced tile by tile on the pool's threads, one
// ray at a time, and shaded with the OpenGL renderer's light
// (render/shaders/lighting.h) worked out the same way.
#include "ray_tracer.h"

#include <embree3/rtcore.h>
#include <unistd.h>  // for sysconf

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <new>  // for bad_alloc

#include "ctrack.h"
#include "tile_pool.h"

namespace {

constexpr unsigned no_geometry = RTC_INVALID_GEOMETRY_ID;
constexpr int tile_side = 16;
constexpr float pi = 3.14159265358979f;

// The light of the OpenGL picture: a white point light at (4, 4, 4) of the
// fixed camera's world, met by every surface as its unit normal would meet it
// at the camera's centre (lighting.h). `light` is the light seen from that
// point, `camera` the camera's shift (CTrack::View[3]).
struct Light {
  glm::vec3 light{0.0f};
  glm::vec3 camera{0.0f};
  glm::vec3 terms{0.0f};  // |light|^2 + 1, |camera|^2 + 1, camera . light
  Light() {
    const CTrack track;
    camera = glm::vec3(track.View[3]);
    light = glm::vec3(track.View * glm::vec4(4.0f, 4.0f, 4.0f, 1.0f)) - camera;
    terms = glm::vec3(glm::dot(light, light) + 1.0f, glm::dot(camera, camera) + 1.0f, glm::dot(camera, light));
  }
};

// The three parts of the lit colour of `diffuse` at camera-space unit normal n.
struct LitTerms {
  glm::vec3 ambient{0.0f}, direct{0.0f};
  float highlight = 0.0f;
  bool facing = false;  // the light falls on the surface at all
};

LitTerms Lit(const Light& L, const glm::vec3& diffuse, const glm::vec3& n) {
  const float nl = glm::dot(n, L.light);
  const float nt = glm::dot(n, L.camera);
  const float distance2 = L.terms.x - 2.0f * nl;
  const float inv_l = 1.0f / std::sqrt(distance2);
  const float inv_e = 1.0f / std::sqrt(L.terms.y + 2.0f * nt);
  const float n_l = nl - 1.0f;
  const float cos_theta = std::max(n_l * inv_l, 0.0f);
  const float cos_alpha = std::max((L.terms.z - nt - n_l * (1.0f + 2.0f * nt)) * (inv_l * inv_e), 0.0f);
  const float alpha2 = cos_alpha * cos_alpha;
  const float falloff = inv_l * inv_l;
  LitTerms t;
  t.ambient = diffuse * 0.2f;
  t.direct = diffuse * (30.0f * cos_theta * falloff);
  t.highlight = 9.0f * alpha2 * alpha2 * cos_alpha * falloff;
  t.facing = cos_theta > 0.0f;
  return t;
}

glm::vec3 ToColour(Rgba8 c) { return glm::vec3(c.r, c.g, c.b) / 255.0f; }

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// A well-mixed 32-bit hash, for the sample positions and directions: the
// same picture every time.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

float Random(uint32_t a, uint32_t b, uint32_t c) {
  return static_cast<float>(Hash(a ^ Hash(b ^ Hash(c))) >> 8) * (1.0f / 16777216.0f);
}

// Two unit vectors square to n and to each other.
void Basis(const glm::vec3& n, glm::vec3& u, glm::vec3& v) {
  const float sign = n.z >= 0.0f ? 1.0f : -1.0f;
  const float a = -1.0f / (sign + n.z), b = n.x * n.y * a;
  u = glm::vec3(1.0f + sign * n.x * n.x * a, sign * b, -sign * n.x);
  v = glm::vec3(b, sign + n.y * n.y * a, -n.y);
}

void InitRay(RTCRay& r, const glm::vec3& origin, const glm::vec3& direction, float tnear, float tfar) {
  r.org_x = origin.x;
  r.org_y = origin.y;
  r.org_z = origin.z;
  r.dir_x = direction.x;
  r.dir_y = direction.y;
  r.dir_z = direction.z;
  r.tnear = tnear;
  r.tfar = tfar;
  r.time = 0.0f;
  r.mask = 0xffffffffu;
  r.id = 0;
  r.flags = 0;
}

}  // namespace

struct RayTracer::Impl {
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
  const Scene* source = nullptr;
  TilePool pool;
  unsigned spheres = no_geometry, cylinders = no_geometry;
  // Mesh index by geometry id (-1: not a mesh).
  std::vector<int> mesh_of;
  glm::vec3 lower{0.0f}, upper{0.0f};
  // Embree's messages and its memory, kept by its callbacks.
  std::mutex mutex;
  std::string error;
  std::atomic<long long> memory{0};
  size_t budget = 0;
  std::atomic<bool> refused{false};  // the budget stopped the last build
  const std::atomic<bool>* cancel = nullptr;

  explicit Impl(int threads) : pool(threads) {}

  void Release() {
    if (scene != nullptr) rtcReleaseScene(scene);
    scene = nullptr;
    source = nullptr;
    spheres = cylinders = no_geometry;
    mesh_of.clear();
  }
  std::string TakeError() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string e;
    e.swap(error);
    return e;
  }

  // Shades the surface hit by `rh` for a ray from `origin` along `dir`.
  glm::vec3 Shade(const RTCRayHit& rh, const glm::vec3& origin, const glm::vec3& dir, const glm::mat3& turn,
                  const Light& light, const TraceSettings& s, uint32_t seed, int ao_rays, float ao_distance,
                  float& opacity) const;
};

RayTracer::RayTracer(int threads) : impl_(new Impl(threads)) {
  const std::string config = "threads=" + std::to_string(impl_->pool.Threads()) + ",set_affinity=0";
  impl_->device = rtcNewDevice(config.c_str());
  if (impl_->device == nullptr) {
    const RTCError e = rtcGetDeviceError(nullptr);
    device_error_ = "Embree did not start (error " + std::to_string(static_cast<int>(e)) + ")";
    return;
  }
  rtcSetDeviceErrorFunction(
      impl_->device,
      [](void* user, RTCError, const char* text) {
        auto* impl = static_cast<Impl*>(user);
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->error.empty() && text != nullptr) impl->error = text;
      },
      impl_.get());
  rtcSetDeviceMemoryMonitorFunction(
      impl_->device,
      [](void* user, ssize_t bytes, bool) {
        auto* impl = static_cast<Impl*>(user);
        const long long now = impl->memory.fetch_add(bytes) + bytes;
        // Refused: Embree undoes what it took and fails the build.
        if (bytes > 0 && impl->budget > 0 && now > static_cast<long long>(impl->budget)) {
          impl->memory.fetch_sub(bytes);
          impl->refused = true;
          return false;
        }
        return true;
      },
      impl_.get());
}

RayTracer::~RayTracer() {
  impl_->Release();
  if (impl_->device != nullptr) rtcReleaseDevice(impl_->device);
}

bool RayTracer::Ready() const { return impl_->device != nullptr; }
int RayTracer::Threads() const { return impl_->pool.Threads(); }
size_t RayTracer::MemoryInUse() const { return static_cast<size_t>(std::max(0ll, impl_->memory.load())); }
bool RayTracer::Built() const { return impl_->scene != nullptr; }
void RayTracer::Clear() { impl_->Release(); }

size_t RayTracer::AvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string name, unit;
  unsigned long long kb = 0;
  while (in >> name >> kb >> unit)
    if (name == "MemAvailable:") return static_cast<size_t>(kb * 1024ull / 4ull * 3ull);
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) / 2 : 0;
}

size_t RayTracer::EstimateMemory(const Scene& scene) {
  // Per primitive, in the compact structure: about 50 bytes of tree and
  // leaves, and a cylinder's index; per mesh vertex its copy.
  size_t triangles = 0, vertices = 0;
  for (const TriangleMesh& m : scene.meshes) {
    triangles += m.indices.size() / 3;
    vertices += m.positions.size();
  }
  return 60 * scene.spheres.size() + 64 * scene.cylinders.size() + 64 * triangles + 16 * vertices + 12 * triangles;
}

bool RayTracer::Build(const Scene& scene, std::string& why, const std::atomic<bool>* cancel) {
  Impl& I = *impl_;
  I.Release();
  if (I.device == nullptr) {
    why = device_error_;
    return false;
  }
  I.budget = budget_;
  const size_t need = EstimateMemory(scene);
  if (budget_ > 0 && need > budget_) {
    why = "The ray tracer would need about " + std::to_string(need >> 20) + " MB for " +
          std::to_string(scene.spheres.size()) + " spheres and " + std::to_string(scene.cylinders.size()) +
          " cylinders, more than the " + std::to_string(budget_ >> 20) + " MB it may take.";
    return false;
  }
  if (scene.spheres.size() > 0xffffffffull || scene.cylinders.ends.size() > 0xffffffffull) {
    why = "The scene is too large for the ray tracer.";
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  I.TakeError();
  I.refused = false;
  I.cancel = cancel;
  RTCScene s = rtcNewScene(I.device);
  if (s == nullptr) {
    why = "Embree could not make a scene: " + I.TakeError();
    return false;
  }
  // Context filters let a pick ray pass through everything but the atoms.
  rtcSetSceneFlags(s, RTC_SCENE_FLAG_COMPACT | RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
  rtcSetSceneBuildQuality(s, RTC_BUILD_QUALITY_LOW);
  rtcSetSceneProgressMonitorFunction(
      s,
      [](void* user, double) {
        const auto* impl = static_cast<const Impl*>(user);
        return impl->cancel == nullptr || !impl->cancel->load(std::memory_order_relaxed);
      },
      &I);
  auto attach = [&](RTCGeometry g) {
    rtcSetGeometryBuildQuality(g, RTC_BUILD_QUALITY_LOW);
    rtcCommitGeometry(g);
    const unsigned id = rtcAttachGeometry(s, g);
    rtcReleaseGeometry(g);
    if (I.mesh_of.size() <= id) I.mesh_of.resize(id + 1, -1);
    return id;
  };
  bool made = true;
  if (scene.spheres.size() > 0) {
    RTCGeometry g = rtcNewGeometry(I.device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
    made = g != nullptr;
    if (made) {
      rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, scene.spheres.centre_radius.data(), 0,
                                 sizeof(glm::vec4), scene.spheres.size());
      I.spheres = attach(g);
    }
  }
  if (made && scene.cylinders.size() > 0) {
    RTCGeometry g = rtcNewGeometry(I.device, RTC_GEOMETRY_TYPE_CONE_LINEAR_CURVE);
    made = g != nullptr;
    if (made) {
      rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, scene.cylinders.ends.data(), 0,
                                 sizeof(glm::vec4), scene.cylinders.ends.size());
      auto* index = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT,
                                                                   sizeof(uint32_t), scene.cylinders.size()));
      made = index != nullptr;
      if (made) {
        for (size_t i = 0; i < scene.cylinders.size(); ++i) index[i] = static_cast<uint32_t>(2 * i);
        I.cylinders = attach(g);
      } else {
        rtcReleaseGeometry(g);
      }
    }
  }
  for (size_t k = 0; made && k < scene.meshes.size(); ++k) {
    const TriangleMesh& m = scene.meshes[k];
    const size_t triangles = m.indices.size() / 3;
    if (triangles == 0 || m.positions.empty()) continue;
    RTCGeometry g = rtcNewGeometry(I.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    made = g != nullptr;
    if (!made) break;
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), m.positions.size()));
    auto* t = static_cast<uint32_t*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), triangles));
    made = v != nullptr && t != nullptr;
    if (!made) {
      rtcReleaseGeometry(g);
      break;
    }
    for (size_t i = 0; i < m.positions.size(); ++i)
      for (int c = 0; c < 3; ++c) v[3 * i + c] = m.positions[i][c];
    // An index past the vertices would be read by Embree: such a triangle
    // becomes an empty one at the first vertex.
    for (size_t i = 0; i < 3 * triangles; i += 3) {
      const bool inside = m.indices[i] < m.positions.size() && m.indices[i + 1] < m.positions.size() &&
                          m.indices[i + 2] < m.positions.size();
      for (int c = 0; c < 3; ++c) t[i + c] = inside ? m.indices[i + c] : 0;
    }
    const unsigned id = attach(g);
    I.mesh_of[id] = static_cast<int>(k);
  }
  if (made) rtcCommitScene(s);
  const std::string error = I.TakeError();
  I.cancel = nullptr;
  if (!made || !error.empty()) {
    rtcReleaseScene(s);
    I.spheres = I.cylinders = no_geometry;
    I.mesh_of.clear();
    if (cancel != nullptr && cancel->load())
      why = "cancelled";
    else if (I.refused.load())
      why = "The ray tracer's scene needs more than the " + std::to_string(budget_ >> 20) + " MB it may take.";
    else if (error.find("memory") != std::string::npos)
      why = "Out of memory for the ray tracer's scene: " + error + ".";
    else
      why = "Embree could not build the scene" + (error.empty() ? std::string(".") : ": " + error + ".");
    return false;
  }
  RTCBounds b;
  rtcGetSceneBounds(s, &b);
  I.lower = glm::vec3(b.lower_x, b.lower_y, b.lower_z);
  I.upper = glm::vec3(b.upper_x, b.upper_y, b.upper_z);
  I.scene = s;
  I.source = &scene;
  build_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

glm::vec3 RayTracer::Impl::Shade(const RTCRayHit& rh, const glm::vec3& origin, const glm::vec3& dir,
                                 const glm::mat3& turn, const Light& light, const TraceSettings& s, uint32_t seed,
                                 int ao_rays, float ao_distance, float& opacity) const {
  const unsigned geom = rh.hit.geomID;
  const unsigned prim = rh.hit.primID;
  glm::vec3 normal(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z);
  glm::vec3 colour(1.0f);
  opacity = 1.0f;
  if (geom == spheres) {
    colour = ToColour(source->spheres.colour[prim]);
  } else if (geom == cylinders) {
    colour = ToColour(source->cylinders.colour[2 * prim + (rh.hit.u < 0.5f ? 0 : 1)]);
  } else if (geom < mesh_of.size() && mesh_of[geom] >= 0) {
    const TriangleMesh& m = source->meshes[static_cast<size_t>(mesh_of[geom])];
    const float u = rh.hit.u, v = rh.hit.v, w = 1.0f - u - v;
    const uint32_t a = m.indices[3 * prim], b = m.indices[3 * prim + 1], c = m.indices[3 * prim + 2];
    if (a < m.normals.size() && b < m.normals.size() && c < m.normals.size()) {
      const glm::vec3 n = w * m.normals[a] + u * m.normals[b] + v * m.normals[c];
      if (glm::dot(n, n) > 0.0f) normal = n;
    }
    if (a < m.colours.size() && b < m.colours.size() && c < m.colours.size()) {
      const glm::vec4 ca(ToColour(m.colours[a]), m.colours[a].a / 255.0f);
      const glm::vec4 cb(ToColour(m.colours[b]), m.colours[b].a / 255.0f);
      const glm::vec4 cc(ToColour(m.colours[c]), m.colours[c].a / 255.0f);
      const glm::vec4 mixed = w * ca + u * cb + v * cc;
      colour = glm::vec3(mixed);
      opacity = glm::clamp(mixed.a, 0.0f, 1.0f);
    }
  }
  const float length = glm::length(normal);
  normal = length > 0.0f ? normal / length : -dir;
  if (glm::dot(normal, dir) > 0.0f) normal = -normal;  // the side seen
  const glm::vec3 n = glm::normalize(turn * normal);
  LitTerms t = Lit(light, colour, n);
  const glm::vec3 point = origin + rh.ray.tfar * dir;
  // Off the surface by a little more than the float error of its place.
  const float lift = 1e-4f * (1.0f + glm::length(point));
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  if (s.shadows && t.facing) {
    // The light as a direction: from the camera's centre toward it, turned
    // back into the scene's coordinates.
    const glm::vec3 toward = glm::normalize(glm::transpose(turn) * light.light);
    RTCRay ray;
    InitRay(ray, point + lift * normal, toward, 0.0f, std::numeric_limits<float>::infinity());
    rtcOccluded1(scene, &context, &ray);
    if (ray.tfar < 0.0f) {
      t.direct *= 0.3f;
      t.highlight = 0.0f;
    }
  }
  float open = 1.0f;
  if (ao_rays > 0) {
    glm::vec3 u, v;
    Basis(normal, u, v);
    const int grid = static_cast<int>(std::sqrt(static_cast<float>(ao_rays)));
    // In packets of eight from the one point: Embree walks them through the
    // tree together.
    const glm::vec3 from = point + lift * normal;
    int seen = 0;
    for (int k0 = 0; k0 < ao_rays; k0 += 8) {
      RTCRay8 packet;
      alignas(32) int valid[8];
      for (int q = 0; q < 8; ++q) {
        const int k = k0 + q;
        valid[q] = k < ao_rays ? -1 : 0;
        // Cosine-weighted over the hemisphere, one ray in each cell of a
        // grid of the two numbers (less noise than as many at random), the
        // rays past the largest square grid at random.
        float r1 = Random(seed, static_cast<uint32_t>(k), 0x9e3779b9u);
        float r2 = Random(seed, static_cast<uint32_t>(k), 0x85ebca6bu);
        if (k < grid * grid) {
          r1 = (static_cast<float>(k % grid) + r1) / static_cast<float>(grid);
          r2 = (static_cast<float>(k / grid) + r2) / static_cast<float>(grid);
        }
        const float r = std::sqrt(r1), phi = 2.0f * pi * r2;
        const glm::vec3 d =
            r * std::cos(phi) * u + r * std::sin(phi) * v + std::sqrt(std::max(0.0f, 1.0f - r1)) * normal;
        packet.org_x[q] = from.x;
        packet.org_y[q] = from.y;
        packet.org_z[q] = from.z;
        packet.dir_x[q] = d.x;
        packet.dir_y[q] = d.y;
        packet.dir_z[q] = d.z;
        packet.tnear[q] = 0.0f;
        packet.tfar[q] = ao_distance;
        packet.time[q] = 0.0f;
        packet.mask[q] = 0xffffffffu;
        packet.id[q] = static_cast<unsigned>(q);
        packet.flags[q] = 0;
      }
      rtcOccluded8(valid, scene, &context, &packet);
      for (int q = 0; q < 8 && k0 + q < ao_rays; ++q)
        if (packet.tfar[q] >= 0.0f) ++seen;
    }
    open = static_cast<float>(seen) / static_cast<float>(ao_rays);
  }
  const float ao = 0.25f + 0.75f * open;
  return (t.ambient + t.direct) * ao + glm::vec3(t.highlight);
}

bool RayTracer::Render(const ViewCamera& camera, const TraceSettings& s, std::vector<unsigned char>& rgba,
                       std::string& why, const std::function<bool(float)>& progress) {
  Impl& I = *impl_;
  if (I.scene == nullptr) {
    why = "There is no scene to trace.";
    return false;
  }
  if (camera.width <= 0 || camera.height <= 0) {
    why = "The picture has no size (" + std::to_string(camera.width) + " x " + std::to_string(camera.height) + ").";
    return false;
  }
  if (s.samples_per_pixel < 1 || s.samples_per_pixel > max_samples_per_pixel) {
    why = "Samples per pixel must be from 1 to " + std::to_string(max_samples_per_pixel) + ", not " +
          std::to_string(s.samples_per_pixel) + ".";
    return false;
  }
  if (s.ao_samples < 0 || s.ao_samples > max_ao_samples) {
    why = "Ambient occlusion samples must be from 0 to " + std::to_string(max_ao_samples) + ", not " +
          std::to_string(s.ao_samples) + ".";
    return false;
  }
  if (!(s.ao_distance >= 0.0f) || !std::isfinite(s.ao_distance)) {
    why = "The ambient occlusion distance must be a number of 0 or more.";
    return false;
  }
  const size_t w = static_cast<size_t>(camera.width), h = static_cast<size_t>(camera.height);
  std::vector<FirstHit> first;
  try {
    rgba.assign(w * h * 4, 0);
    if (s.outline || I.source->lines.size() > 0) first.assign(w * h, FirstHit());
  } catch (const std::bad_alloc&) {
    why = "Not enough memory for a picture of " + std::to_string(w) + " x " + std::to_string(h) + ".";
    return false;
  }
  const RayMaker rays(camera);
  const glm::mat3 turn = rays.TurnToCamera();
  const Light light;
  const int spp = s.samples_per_pixel;
  // Ambient occlusion rays spread over the pixel's samples, at least one each.
  const int ao_rays = s.ao_samples > 0 ? std::max(1, (s.ao_samples + spp - 1) / spp) : 0;
  const float ao_distance = s.ao_distance > 0.0f ? s.ao_distance : 4.0f;
  // Depth cueing over the scene's depth as the camera sees it.
  const glm::vec3 centre = 0.5f * (I.lower + I.upper);
  const float radius = 0.5f * glm::length(I.upper - I.lower);
  const glm::vec3 forward = glm::normalize(glm::transpose(turn) * glm::vec3(0.0f, 0.0f, -1.0f));

  const uint32_t pass_seed = s.seed == 0 ? 0u : Hash(s.seed * 0x9e3779b9u);
  const size_t tiles_x = (w + tile_side - 1) / tile_side, tiles_y = (h + tile_side - 1) / tile_side;
  const size_t tiles = tiles_x * tiles_y;
  std::atomic<size_t> done{0};
  std::atomic<bool> stop{false};
  auto trace_tile = [&](size_t tile, int) {
    const size_t x0 = (tile % tiles_x) * tile_side, y0 = (tile / tiles_x) * tile_side;
    const size_t x1 = std::min(w, x0 + tile_side), y1 = std::min(h, y0 + tile_side);
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // With one ray a pixel, the first hits of a row's pixels are found in
    // packets of eight, which Embree walks through the tree together.
    const bool packets = spp == 1;
    RTCRayHit row[tile_side];
    for (size_t y = y0; y < y1; ++y) {
      if (packets)
        for (size_t xs = x0; xs < x1; xs += 8) {
          RTCRayHit8 p;
          alignas(32) int valid[8];
          for (size_t q = 0; q < 8; ++q) {
            const size_t x = std::min(xs + q, x1 - 1);
            valid[q] = xs + q < x1 ? -1 : 0;
            const CameraRay ray = rays.At(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            p.ray.org_x[q] = ray.origin.x;
            p.ray.org_y[q] = ray.origin.y;
            p.ray.org_z[q] = ray.origin.z;
            p.ray.dir_x[q] = ray.direction.x;
            p.ray.dir_y[q] = ray.direction.y;
            p.ray.dir_z[q] = ray.direction.z;
            p.ray.tnear[q] = 0.0f;
            p.ray.tfar[q] = ray.far;
            p.ray.time[q] = 0.0f;
            p.ray.mask[q] = 0xffffffffu;
            p.ray.id[q] = static_cast<unsigned>(q);
            p.ray.flags[q] = 0;
            p.hit.geomID[q] = no_geometry;
            p.hit.instID[0][q] = no_geometry;
          }
          rtcIntersect8(valid, I.scene, &context, &p);
          for (size_t q = 0; q < 8 && xs + q < x1; ++q) {
            RTCRayHit& r = row[xs + q - x0];
            InitRay(r.ray, glm::vec3(p.ray.org_x[q], p.ray.org_y[q], p.ray.org_z[q]),
                    glm::vec3(p.ray.dir_x[q], p.ray.dir_y[q], p.ray.dir_z[q]), 0.0f, p.ray.tfar[q]);
            r.hit.Ng_x = p.hit.Ng_x[q];
            r.hit.Ng_y = p.hit.Ng_y[q];
            r.hit.Ng_z = p.hit.Ng_z[q];
            r.hit.u = p.hit.u[q];
            r.hit.v = p.hit.v[q];
            r.hit.primID = p.hit.primID[q];
            r.hit.geomID = p.hit.geomID[q];
            r.hit.instID[0] = p.hit.instID[0][q];
          }
        }
      for (size_t x = x0; x < x1; ++x) {
        glm::vec3 sum(0.0f);
        float alpha_sum = 0.0f;
        for (int k = 0; k < spp; ++k) {
          const uint32_t seed = (static_cast<uint32_t>(y * w + x) * 977u + static_cast<uint32_t>(k)) ^ pass_seed;
          float jx = 0.5f, jy = 0.5f;
          if (spp > 1) {
            jx = Random(seed, 1u, 0x27d4eb2fu);
            jy = Random(seed, 2u, 0x165667b1u);
          }
          const CameraRay ray = rays.At(static_cast<float>(x) + jx, static_cast<float>(y) + jy);
          // Front to back through see-through surfaces.
          glm::vec3 colour(0.0f);
          float alpha = 0.0f;
          float tnear = 0.0f;
          for (int layer = 0; layer < 16 && alpha < 0.999f; ++layer) {
            RTCRayHit rh;
            if (layer == 0 && packets) {
              rh = row[x - x0];
            } else {
              InitRay(rh.ray, ray.origin, ray.direction, tnear, ray.far);
              rh.hit.geomID = no_geometry;
              rh.hit.instID[0] = no_geometry;
              rtcIntersect1(I.scene, &context, &rh);
            }
            if (rh.hit.geomID == no_geometry) break;
            if (layer == 0 && k == 0 && !first.empty()) {
              FirstHit& f = first[y * w + x];
              f.key = (static_cast<uint64_t>(rh.hit.geomID) << 32) | rh.hit.primID;
              f.depth = rh.ray.tfar;
            }
            float opacity = 1.0f;
            glm::vec3 c = I.Shade(rh, ray.origin, ray.direction, turn, light, s, seed * 31u + layer, ao_rays,
                                  ao_distance, opacity);
            if (s.depth_cue && radius > 0.0f) {
              const glm::vec3 p = ray.origin + rh.ray.tfar * ray.direction;
              const float depth = glm::dot(p - centre, forward);  // -radius front, +radius back
              const float f = 0.75f * glm::clamp(0.5f * (depth / radius + 1.0f), 0.0f, 1.0f);
              c = glm::mix(c, s.background, f);
            }
            colour += (1.0f - alpha) * opacity * c;
            alpha += (1.0f - alpha) * opacity;
            tnear = rh.ray.tfar * (1.0f + 1e-6f) + 1e-5f;
          }
          if (!s.transparent) {
            colour += (1.0f - alpha) * s.background;
            alpha = 1.0f;
          }
          sum += colour;
          alpha_sum += alpha;
        }
        const float a = alpha_sum / static_cast<float>(spp);
        // Colours are kept against no background, as the picture's alpha says.
        const glm::vec3 c = a > 0.0f ? sum / (static_cast<float>(spp) * a) : glm::vec3(0.0f);
        unsigned char* out = &rgba[4 * (y * w + x)];
        out[0] = ToByte(c.r);
        out[1] = ToByte(c.g);
        out[2] = ToByte(c.b);
        out[3] = ToByte(a);
      }
    }
    done.fetch_add(1, std::memory_order_relaxed);
  };
  if (progress) {
    // The calling thread reports while the pool works: in bands of tiles.
    const size_t band = std::max<size_t>(1, tiles / 20);
    for (size_t from = 0; from < tiles && !stop.load(); from += band) {
      const size_t n = std::min(band, tiles - from);
      I.pool.Run(
          n, [&](size_t t, int thread) { trace_tile(from + t, thread); }, &stop);
      if (!progress(static_cast<float>(from + n) / static_cast<float>(tiles))) stop = true;
    }
  } else {
    I.pool.Run(tiles, trace_tile, &stop);
  }
  if (stop.load()) {
    why = "cancelled";
    return false;
  }
  if (s.outline) {
    // A line on the nearer side of every step in depth, as wide as a pixel
    // of a 1280-pixel picture is.
    const int reach = std::max(1, static_cast<int>(std::lround(static_cast<double>(std::max(w, h)) / 1280.0)));
    const float step = 0.4f;
    std::vector<unsigned char> lined = rgba;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const FirstHit& f = first[y * w + x];
        if (f.key == ~0ull) continue;
        bool edge = false;
        for (int d = 1; d <= reach && !edge; ++d) {
          const long long nx[4] = {static_cast<long long>(x) - d, static_cast<long long>(x) + d,
                                   static_cast<long long>(x), static_cast<long long>(x)};
          const long long ny[4] = {static_cast<long long>(y), static_cast<long long>(y), static_cast<long long>(y) - d,
                                   static_cast<long long>(y) + d};
          for (int q = 0; q < 4 && !edge; ++q) {
            if (nx[q] < 0 || ny[q] < 0 || nx[q] >= static_cast<long long>(w) || ny[q] >= static_cast<long long>(h))
              continue;
            const FirstHit& g = first[static_cast<size_t>(ny[q]) * w + static_cast<size_t>(nx[q])];
            edge = g.key == ~0ull || (g.key != f.key && g.depth - f.depth > step);
          }
        }
        if (!edge) continue;
        unsigned char* out = &lined[4 * (y * w + x)];
        for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>(out[c] / 8);
        out[3] = 255;
      }
    rgba.swap(lined);
  }
  DrawLines(rays, first, rgba);
  return true;
}

void RayTracer::DrawLines(const RayMaker& rays, const std::vector<FirstHit>& first,
                          std::vector<unsigned char>& rgba) const {
  const LineSet& lines = impl_->source->lines;
  const glm::ivec2 size(rays.Width(), rays.Height());
  for (size_t l = 0; l < lines.size(); ++l) {
    glm::vec2 a, b;
    float da, db;
    if (!rays.Project(lines.ends[2 * l], a, da) || !rays.Project(lines.ends[2 * l + 1], b, db)) continue;
    // One pixel wide, flat, hidden where a surface lies nearer: along the
    // longer axis every pixel whose centre the line passes, across it the
    // pixel the line crosses that centre in (as a rasteriser draws lines).
    const glm::vec2 d = b - a;
    const int major = std::abs(d.x) >= std::abs(d.y) ? 0 : 1, minor = 1 - major;
    if (!(std::abs(d[major]) > 0.0f) || !(std::abs(d[major]) < 1e5f)) continue;  // a point, or far out
    const Rgba8 c = lines.colour[l];
    const float lo = std::min(a[major], b[major]), hi = std::max(a[major], b[major]);
    const int first_px = std::max(0, static_cast<int>(std::ceil(lo - 0.5f)));
    const int last_px = std::min(size[major] - 1, static_cast<int>(std::ceil(hi - 0.5f)) - 1);
    for (int m = first_px; m <= last_px; ++m) {
      const float t = (static_cast<float>(m) + 0.5f - a[major]) / d[major];
      glm::ivec2 px;
      px[major] = m;
      px[minor] = static_cast<int>(std::floor(a[minor] + t * d[minor]));
      if (px[minor] < 0 || px[minor] >= size[minor]) continue;
      const size_t at = static_cast<size_t>(px.y) * static_cast<size_t>(size.x) + static_cast<size_t>(px.x);
      const float depth = da + t * (db - da);
      if (first[at].key != ~0ull && !(depth < first[at].depth)) continue;
      unsigned char* out = &rgba[4 * at];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
      out[3] = 255;
    }
  }
}

namespace {

// A pick ray's context: hits on any geometry but the spheres are passed
// through, however many lie in front of the atom.
struct PickContext {
  RTCIntersectContext context;  // first: Embree hands back its address
  unsigned spheres;
};

void SpheresOnly(const RTCFilterFunctionNArguments* args) {
  const auto* pick = reinterpret_cast<const PickContext*>(args->context);
  for (unsigned i = 0; i < args->N; ++i)
    if (args->valid[i] != 0 && RTCHitN_geomID(args->hit, args->N, i) != pick->spheres) args->valid[i] = 0;
}

}  // namespace

TraceHit RayTracer::Pick(const ViewCamera& camera, float x, float y) const {
  const Impl& I = *impl_;
  TraceHit hit;
  if (I.scene == nullptr || I.spheres == no_geometry || camera.width <= 0 || camera.height <= 0) return hit;
  const CameraRay ray = RayMaker(camera).At(x, y);
  PickContext pick;
  rtcInitIntersectContext(&pick.context);
  pick.context.filter = SpheresOnly;
  pick.spheres = I.spheres;
  RTCRayHit rh;
  InitRay(rh.ray, ray.origin, ray.direction, 0.0f, ray.far);
  rh.hit.geomID = no_geometry;
  rh.hit.instID[0] = no_geometry;
  rtcIntersect1(I.scene, &pick.context, &rh);
  if (rh.hit.geomID == I.spheres) {
    hit.hit = true;
    hit.sphere = rh.hit.primID;
    hit.distance = rh.ray.tfar;
  }
  return hit;
}
