/*
 * Decides which parts of the object model count for a given view. viewpoint_part_list maps a car's
 * viewing angle to one of eight sectors and turns that sector's vertex list into parts, or uses a
 * fixed list for class 1. CheckingforVisibleParts is a separate route: it reads occlusion_tree.txt
 * and marks the parts listed in the blocks that contain the given azimuth and elevation.
 */
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>

namespace {

// count is passed on as count_out just as it stands; it is not computed from vertices.
struct SectorList {
    int sector;
    int count;
    std::vector<int> vertices;
};

// Both ends are included: range(4, 7) gives 4, 5, 6, 7.
std::vector<int> range(int a, int b) {
    std::vector<int> r;
    for (int v = a; v <= b; ++v) r.push_back(v);
    return r;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> r;
    for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

const std::vector<SectorList>& car_lists() {
    static const std::vector<SectorList> lists = {
        {0, 26, join({range(1, 6), range(16, 31), {40, 56}})},
        {45, 24, join({range(16, 31), range(4, 7), {40, 56}})},
        {90, 8, join({range(4, 7), range(20, 23)})},
        {135, 24, join({range(0, 15), range(20, 23), {32, 48}})},
        {180, 26, join({range(0, 15), range(17, 22), {32, 48}})},
        {225, 24, join({range(0, 19), {32, 48}})},
        {270, 8, join({range(0, 3), range(16, 19)})},
        {315, 24, join({range(0, 3), range(16, 31), {40, 56}})},
    };
    return lists;
}

// The sectors are uneven: the diagonal ones span about 70 degrees, the others about 20, so 80
// gives 45 but 81 gives 90. Sector 0 takes what is below 10 or from 350 up, and with it angles
// outside a single turn, such as 400.
int car_sector(float angle) {
    if (angle >= 10 && angle <= 80) return 45;
    if (angle > 80 && angle < 100) return 90;
    if (angle >= 100 && angle <= 170) return 135;
    if (angle > 170 && angle < 190) return 180;
    if (angle >= 190 && angle <= 260) return 225;
    if (angle > 260 && angle < 280) return 270;
    if (angle >= 280 && angle < 350) return 315;
    return 0;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void ObjectAlignment::viewpoint_part_list(std::vector<edge_ends>& parts, float& count_out,
                                          float angle, int object_class) {
    std::vector<int> vertices;
    if (object_class == 1) {
        vertices = join({range(0, 13), {63, 45, 51, 20, 26, 32, 38}});
        count_out = 21;
    } else {
        const int sector = car_sector(angle);
        std::printf("ANGLE = %d\n", sector);
        for (const SectorList& l : car_lists()) {
            if (l.sector != sector) continue;
            vertices = l.vertices;
            count_out = static_cast<float>(l.count);
        }
    }
    parts.clear();
    // Both ends name the same vertex, so the midpoint of such a part is the vertex itself.
    for (int v : vertices) {
        edge_ends e;
        e.end_a = v;
        e.end_b = v;
        parts.push_back(e);
    }
}

// The file must hold 32 blocks, 8 azimuths by 4 elevations, with elevation changing fastest.
// Indices are checked even in blocks that do not apply. The caller sizes visible; entries are only
// set to true here, so marks already present remain.
void ObjectAlignment::CheckingforVisibleParts(float azimuth, float elevation,
                                              std::vector<bool>& visible) try {
    const std::string path = "occlusion_tree.txt";
    std::ifstream in(path);
    if (!in || !carfit_text::readable_file(path))
        throw FitError(carfit_text::cannot_open("occlusion file", path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::size_t at = 0;
    auto fail = [&](const std::string& what) {
        throw FitError(path + ":" + std::to_string(at + 1) + ": " + what);
    };
    for (int a = 0; a < 8; ++a) {
        for (int e = 0; e < 4; ++e) {
            const std::string block = "block of azimuth " + std::to_string(45 * a) +
                                      " and elevation " + std::to_string(45 * e);
            if (at >= lines.size()) fail("the file ends before the " + block);
            // Steps over the block's first line without looking at it, then over blank lines.
            ++at;
            while (at < lines.size() && blank(lines[at])) ++at;
            std::string word;
            int count = -1;
            if (at >= lines.size()) fail("the " + block + " has no count line");
            std::istringstream header(lines[at]);
            if (!(header >> word >> count) || count < 0)
                fail("expected a word and a part count for the " + block);
            ++at;
            while (at < lines.size() && blank(lines[at])) ++at;
            // Both bounds are inclusive, so azimuth 45 lies in the blocks of 0 and of 45 and gets
            // the parts of both.
            const bool inside = 45 * a <= azimuth && azimuth <= 45 * a + 45 && 45 * e <= elevation &&
                                elevation <= 45 * e + 45;
            for (int i = 0; i < count; ++i, ++at) {
                int index = -1;
                if (at >= lines.size() || !(std::istringstream(lines[at]) >> index))
                    fail("expected a part index of the " + block);
                if (index < 0 || static_cast<std::size_t>(index) >= visible.size())
                    fail("part index " + std::to_string(index) + " lies outside the " +
                         std::to_string(visible.size()) + " parts");
                if (inside) visible[index] = true;
            }
        }
    }
} catch (const std::bad_alloc&) {
    out_of_memory_reading("occlusion file", "occlusion_tree.txt");
}
