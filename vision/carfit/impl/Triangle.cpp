/*
 * Copies a triangle, resets it for refilling and prints up to three of its vertex indices, as in
 * "4; 7; 9".
 */
#include "carfit/Triangle.hpp"

triangle& triangle::operator=(const triangle& u) {
    if (this != &u) {
        vertices = u.vertices;
        normal = u.normal;
        edge_01 = u.edge_01;
        edge_12 = u.edge_12;
        edge_02 = u.edge_02;
    }
    return *this;
}

// Resets vertices and normal only; the edge_ members keep their values.
void triangle::empty() {
    vertices.clear();
    normal = point();
}

void triangle::add(long index) { vertices.push_back(index); }

std::ostream& operator<<(std::ostream& os, const triangle& t) {
    // An incomplete face writes the indices it has.
    const std::size_t n = t.vertices.size() < 3 ? t.vertices.size() : 3;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) os << "; ";
        os << t.vertices[i];
    }
    return os;
}
