#include "engine/AnswerServices.h"

AnswerServices AnswerServices::real()
{
    AnswerServices services;
    return services;
}

AnswerServices &AnswerServices::current()
{
    static AnswerServices services = real();
    return services;
}
