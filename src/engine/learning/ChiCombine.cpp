#include "engine/learning/ChiCombine.h"

#include <cmath>

namespace qf::learning {

double ChiSquareTail(double x2, int dof)
{
    if (x2 <= 0)
        return 1.0;
    // For even degrees of freedom the tail is a finite Poisson sum.
    const double m = x2 / 2.0;
    double term = std::exp(-m), sum = term;
    for (int i = 1; i < dof / 2; ++i) {
        term *= m / i;
        sum += term;
    }
    return sum > 1.0 ? 1.0 : sum;
}

double TokenProbability(int spam, int ham, int spamTotal, int hamTotal, double strength, double prior)
{
    const double spamRatio = double(spam) / (spamTotal > 0 ? spamTotal : 1);
    const double hamRatio = double(ham) / (hamTotal > 0 ? hamTotal : 1);
    const double n = spam + ham;
    if (n == 0 || spamRatio + hamRatio == 0)
        return prior;
    const double p = spamRatio / (spamRatio + hamRatio);
    return (strength * prior + n * p) / (strength + n);
}

double CombineChi(const QVector<double> &probabilities)
{
    if (probabilities.isEmpty())
        return 0.5;
    // Products taken to logarithms before they could underflow (every factor is at least
    // 1e-12, so one more factor below 1e-200 stays far above the smallest double): hundreds of
    // small factors would underflow, and a logarithm for each costs more than the rest.
    double lnSpam = 0, lnHam = 0, ham = 1, spam = 1;
    for (double p : probabilities) {
        const double q = p < 1e-12 ? 1e-12 : p > 1 - 1e-12 ? 1 - 1e-12 : p;
        ham *= q;          // small when the tokens say "letter"
        spam *= 1.0 - q;   // small when they say "spam"
        if (ham < 1e-200) {
            lnHam += std::log(ham);
            ham = 1;
        }
        if (spam < 1e-200) {
            lnSpam += std::log(spam);
            spam = 1;
        }
    }
    lnHam += std::log(ham);
    lnSpam += std::log(spam);
    const int dof = 2 * int(probabilities.size());
    const double S = 1.0 - ChiSquareTail(-2.0 * lnSpam, dof);
    const double H = 1.0 - ChiSquareTail(-2.0 * lnHam, dof);
    return (1.0 + S - H) / 2.0;
}

} // namespace qf::learning
