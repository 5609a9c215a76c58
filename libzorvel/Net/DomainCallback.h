// The answer of one name resolution (see CDomainTranslator for what the texts hold); an
// empty list means the name has no answer.
#pragma once

#include <list>
#include <string>

// One answer with the host it belongs to: for a mail-exchanger lookup the exchanger's
// name as its record gives it, otherwise the name that was asked.
struct SDomainAnswer
{
    std::string answer;
    std::string host;
};

class IDomainCallback
{
public:
    virtual ~IDomainCallback() = default;
    virtual void Domain_translation_result(std::list<std::string> answers) = 0;
    // The resolver calls this one; a receiver that needs no hosts gets the texts alone.
    virtual void Domain_translation_answers(std::list<SDomainAnswer> answers)
    {
        std::list<std::string> texts;
        for (SDomainAnswer& answer : answers)
            texts.push_back(std::move(answer.answer));
        Domain_translation_result(std::move(texts));
    }
};
