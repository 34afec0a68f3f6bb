#pragma once
// The tracker's exception: one narrow message.

#include <exception>
#include <string>

namespace ZE {

class zecException : public std::exception {
public:
    explicit zecException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& GetMessage() const { return m_message; }

private:
    std::string m_message;
};

}  // namespace ZE
