// The answer of one name resolution (see CDomainTranslator for what the texts hold); an
// empty list means the name has no answer.
#pragma once

#include <list>
#include <string>

class IDomainCallback
{
public:
    virtual ~IDomainCallback() = default;
    virtual void Domain_translation_result(std::list<std::string> answers) = 0;
};
