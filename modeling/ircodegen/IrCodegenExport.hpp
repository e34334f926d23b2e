// Visibility of libircodegen's interface.
#ifndef PMIR_IRCODEGEN_EXPORT_HPP
#define PMIR_IRCODEGEN_EXPORT_HPP

#define IRCODEGEN_EXPORT __attribute__((visibility("default")))

#endif
