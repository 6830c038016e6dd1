// The message of a mail's refusal (output/mail_plan.h), said once, in the same words by every
// store that acts on the plan: the run, the dry run, --verify.
#pragma once

#include "output/mail_plan.h"

// The message of the plan's refusal, with the line of its reason where there is one.
void report_refusal(const MailPlan& plan, const DosReader& input, const MailToPlan& mail,
                    const PlanSettings& settings);
