// Visibility of libstructgen's interface.
#ifndef BRAX_CG_STRUCTGEN_EXPORT_HPP
#define BRAX_CG_STRUCTGEN_EXPORT_HPP

#define STRUCTGEN_EXPORT __attribute__((visibility("default")))

#endif
