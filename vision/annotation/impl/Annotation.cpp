/*
 * Sorts an image's boxes from highest score to lowest.
 */
#include "annotation/Annotation.hpp"

#include <algorithm>

void Annotation::sortByScore() {
    std::stable_sort(m_vAnnoRects.begin(), m_vAnnoRects.end(), compAnnoRectByScore);
}
