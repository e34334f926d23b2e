/* Export macro of the input processor library (nei_*). */
#ifndef NE_INPUT_EXPORT_H
#define NE_INPUT_EXPORT_H

#define NEI_EXPORT __attribute__((visibility("default")))

#endif
