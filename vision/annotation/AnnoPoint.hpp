// One annotated key point of an object box.
#ifndef ANNOTATION_ANNOPOINT_HPP
#define ANNOTATION_ANNOPOINT_HPP

#include "annotation/AnnoListExport.hpp"

struct ANNOLIST_EXPORT AnnoPoint {
    int id = -1;  // key-point number; the part detector identifies object parts by it
    int x = 0;    // column in pixels
    int y = 0;    // row in pixels

    AnnoPoint() = default;
    AnnoPoint(int id_, int x_, int y_) : id(id_), x(x_), y(y_) {}
};

#endif
