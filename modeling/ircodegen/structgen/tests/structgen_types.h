/* Structures the structure-table tests describe, walk and rebuild in generated C. */
#ifndef STRUCTGEN_TYPES_H
#define STRUCTGEN_TYPES_H

#include <stdint.h>

/* 12 bytes of fields, 16 with C's padding. */
typedef struct Leaf {
    double value;
    int32_t id;
} Leaf;

typedef struct Node Node;
struct Node {
    uint8_t flag;      /* offset 0 */
    int32_t index;     /* offset 4 */
    uint32_t n;        /* offset 8: count of values */
    double* values;    /* offset 16 */
    const char* name;
    uint32_t nleaves;  /* count of leaves */
    Leaf* leaves;
    Node* parent;
    Node* next;
    uint16_t nptrs;    /* count of leafptrs */
    Leaf** leafptrs;
    int8_t kind;       /* chooses what payload points to: 0 a Leaf, 1 a Node */
    void* payload;
    int16_t i16;
    float f4;
    int8_t i8;
    const char* note;
};

#endif
