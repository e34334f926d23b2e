/*
 * Finds elements by searching for the exact tags and converts their content to a string, int or
 * float. getElements returns each piece with its tags still on, which is the form the
 * getElementData functions expect. A tag with attributes does not match.
 */
#include "annotation/XmlElements.hpp"

#include "TextNumbers.hpp"

std::vector<std::string> getElements(const std::string& name, const std::string& text) {
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    std::vector<std::string> elements;
    std::string::size_type pos = 0;
    for (;;) {
        std::string::size_type start = text.find(open, pos);
        if (start == std::string::npos) break;
        std::string::size_type end = text.find(close, start + 1);
        if (end == std::string::npos) break;
        elements.push_back(text.substr(start, end + close.size() - start));
        // The search resumes at the closing tag just used, so "<a><a>x</a></a>" gives the single
        // piece "<a><a>x</a>".
        pos = end;
    }
    return elements;
}

std::string getElementDataString(const std::string& name, const std::string& element) {
    // For "id" this is 4, so "<id>7</id>" yields "7".
    const std::string::size_type begin = name.size() + 2;  // just after "<name>"
    if (begin >= element.size()) return std::string();
    std::string::size_type end = element.find("</" + name + ">", begin);
    return element.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int getElementDataInt(const std::string& name, const std::string& element) {
    return annolist_detail::readInt(getElementDataString(name, element), 0);
}

float getElementDataFloat(const std::string& name, const std::string& element) {
    return (float)annolist_detail::readDouble(getElementDataString(name, element), 0);
}
