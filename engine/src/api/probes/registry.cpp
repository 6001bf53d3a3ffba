/*
 * Maps the public name of a probe to the function that runs it. The constant table kProbes is the
 * single source: probe_registry searches it for one name, and probe_table exposes all of it for
 * listing. A compile-time check walks the table and stops the build on a malformed or repeated
 * name, or on a null or repeated function, so both accessors can rely on those rules without
 * testing them at run time. Adding a probe takes a declaration in one of the included headers and
 * one row here.
 */
#include "api/probes/registry.hpp"

#include "api/probes/adapter_probes.hpp"
#include "api/probes/chord_vocabulary_probes.hpp"
#include "api/probes/counterpoint_probes.hpp"
#include "api/probes/engine_probes.hpp"
#include "api/probes/finishing_pass_probes.hpp"
#include "api/probes/planning_probes.hpp"
#include "api/probes/repair_probes.hpp"
#include "api/probes/route_pipeline_probe.hpp"
#include "api/probes/route_probes.hpp"
#include "api/probes/search_probes.hpp"
#include "api/probes/single_voice_probes.hpp"
#include "api/probes/sonority_probes.hpp"
#include "api/probes/spread_cleanup_probes.hpp"
#include "api/probes/tier3_probes.hpp"
#include "api/probes/voice_generation_probes.hpp"

#include <cstddef>
#include <iterator>

namespace harmony_core::api {

namespace {

// One line per probe.
constexpr ProbeEntry kProbes[] = {
    {"activitySemantics.resolveActivityTier1Override",
     &engine_probes::activity_semantics_resolve_activity_tier1_override},
    {"api.planGenerate", &engine_probes::api_plan_generate},
    {"api.planPipeline", &engine_probes::api_plan_pipeline},
    {"api.planSonorityReport", &engine_probes::api_plan_sonority_report},
    {"api.planTier1Skeleton", &engine_probes::api_plan_tier1_skeleton},
    {"applyChordBedSpreadCleanup.applyChordBedSpreadCleanup",
     &spread_cleanup_probes::apply_chord_bed_spread_cleanup_apply_chord_bed_spread_cleanup},
    {"bassLineScoring.scoreBassMotion", &voice_generation_probes::bass_line_scoring_score_bass_motion},
    {"bassLineScoring.scoreBassRootClarity", &voice_generation_probes::bass_line_scoring_score_bass_root_clarity},
    {"bassLineScoring.scoreBassTransition", &voice_generation_probes::bass_line_scoring_score_bass_transition},
    {"bassOptimization.generateBassAlternatives",
     &voice_generation_probes::bass_optimization_generate_bass_alternatives},
    {"bassOptimization.optimizeBassLine", &voice_generation_probes::bass_optimization_optimize_bass_line},
    {"bassOptimization.scoreBassCandidate", &voice_generation_probes::bass_optimization_score_bass_candidate},
    {"bidirectionalRefinement.bidirectionalRefinement",
     &tier3_probes::bidirectional_refinement_bidirectional_refinement},
    {"bidirectionalRefinement.evaluateFullSequence", &tier3_probes::bidirectional_refinement_evaluate_full_sequence},
    {"bidirectionalRefinement.hasConverged", &tier3_probes::bidirectional_refinement_has_converged},
    {"blockedGibbsSampler.getBlockSizeForIteration", &tier3_probes::blocked_gibbs_sampler_get_block_size_for_iteration},
    {"blockedGibbsSampler.getIterationPhase", &tier3_probes::blocked_gibbs_sampler_get_iteration_phase},
    {"blockedGibbsSampler.gibbsStep", &tier3_probes::blocked_gibbs_sampler_gibbs_step},
    {"blockedGibbsSampler.selectDefectPositions", &tier3_probes::blocked_gibbs_sampler_select_defect_positions},
    {"cadenceDetector.calculatePreparationStart", &planning_probes::cadence_detector_calculate_preparation_start},
    {"cadenceDetector.getCadenceChords", &planning_probes::cadence_detector_get_cadence_chords},
    {"cadenceDetector.getScaleDegree", &planning_probes::cadence_detector_get_scale_degree},
    {"cadenceDetector.isMinorScale", &planning_probes::cadence_detector_is_minor_scale},
    {"cadenceDetector.planCadences", &planning_probes::cadence_detector_plan_cadences},
    {"candidateHeuristicContributions.scoreDissonanceResolutionContribution",
     &tier3_probes::candidate_heuristic_contributions_score_dissonance_resolution_contribution},
    {"candidateHeuristicContributions.scorePhraseArcContribution",
     &tier3_probes::candidate_heuristic_contributions_score_phrase_arc_contribution},
    {"candidateScoring.detectInterVoiceParallelPerfects",
     &tier3_probes::candidate_scoring_detect_inter_voice_parallel_perfects},
    {"candidateScoring.getCandidatesForPosition", &tier3_probes::candidate_scoring_get_candidates_for_position},
    {"candidateScoring.scoreBackwardContext", &tier3_probes::candidate_scoring_score_backward_context},
    {"candidateScoring.scoreCandidate", &tier3_probes::candidate_scoring_score_candidate},
    {"candidateScoring.scoreForwardContext", &tier3_probes::candidate_scoring_score_forward_context},
    {"candidateScoring.selectBestCandidate", &tier3_probes::candidate_scoring_select_best_candidate},
    {"chordFunctionLibrary.applyChordComplexity",
     &chord_vocabulary_probes::chord_function_library_apply_chord_complexity},
    {"chordFunctionLibrary.chordDegreeToExtended",
     &chord_vocabulary_probes::chord_function_library_chord_degree_to_extended},
    {"chordFunctionLibrary.getAvailableChords", &chord_vocabulary_probes::chord_function_library_get_available_chords},
    {"chordFunctionLibrary.getChordToneRole", &chord_vocabulary_probes::chord_function_library_get_chord_tone_role},
    {"chordFunctionLibrary.getChordTones", &chord_vocabulary_probes::chord_function_library_get_chord_tones},
    {"chordFunctionLibrary.getHarmonicFunction",
     &chord_vocabulary_probes::chord_function_library_get_harmonic_function},
    {"chordFunctionLibrary.getSeventhChord", &chord_vocabulary_probes::chord_function_library_get_seventh_chord},
    {"chordFunctionLibrary.isChordCompatibleWithScale",
     &chord_vocabulary_probes::chord_function_library_is_chord_compatible_with_scale},
    {"chordFunctionLibrary.isSeventhChord", &chord_vocabulary_probes::chord_function_library_is_seventh_chord},
    {"chordFunctionLibrary.normalizePitchClass",
     &chord_vocabulary_probes::chord_function_library_normalize_pitch_class},
    {"chordFunctionLibrary.resolveScaleCompatibleChord",
     &chord_vocabulary_probes::chord_function_library_resolve_scale_compatible_chord},
    {"chordPrior.chordStrengthScore", &chord_vocabulary_probes::chord_prior_chord_strength_score},
    {"chordPrior.chordTransitionScore", &chord_vocabulary_probes::chord_prior_chord_transition_score},
    {"chordSubstitutions.getSubstitutionPitchClasses",
     &chord_vocabulary_probes::chord_substitutions_get_substitution_pitch_classes},
    {"chordSubstitutions.getSubstitutions", &chord_vocabulary_probes::chord_substitutions_get_substitutions},
    {"chordalMelodyBlockers.isChordalMelodyBlockedPitchClass",
     &sonority_probes::chordal_melody_blockers_is_chordal_melody_blocked_pitch_class},
    {"constraintRelaxation.applyRelaxedConstraints", &search_probes::constraint_relaxation_apply_relaxed_constraints},
    {"constraintRelaxation.expandVoiceRanges", &search_probes::constraint_relaxation_expand_voice_ranges},
    {"constraintRelaxation.getConstraintsForLevel", &search_probes::constraint_relaxation_get_constraints_for_level},
    {"constraintRelaxation.getRelaxedConstraintNames",
     &search_probes::constraint_relaxation_get_relaxed_constraint_names},
    {"constraintSatisfaction.checkConstraints", &search_probes::constraint_satisfaction_check_constraints},
    {"constraintSatisfaction.checkSpacing", &search_probes::constraint_satisfaction_check_spacing},
    {"constraintSatisfaction.detectParallelPerfects", &search_probes::constraint_satisfaction_detect_parallel_perfects},
    {"constraintSatisfaction.detectVoiceCrossing", &search_probes::constraint_satisfaction_detect_voice_crossing},
    {"converters.pitchClassToNoteName", &engine_probes::converters_pitch_class_to_note_name},
    {"counterpointPolicyEvaluator.analyzeCounterpoint1vBelowChordIdentity",
     &counterpoint_probes::counterpoint_policy_evaluator_analyze_counterpoint_1v_below_chord_identity},
    {"counterpointPolicyEvaluator.evaluateCounterpoint2vAboveGuideRail",
     &counterpoint_probes::counterpoint_policy_evaluator_evaluate_counterpoint_2v_above_guide_rail},
    {"counterpointPolicyEvaluator.evaluatePresetVerticalSonority",
     &counterpoint_probes::counterpoint_policy_evaluator_evaluate_preset_vertical_sonority},
    {"counterpointRepair.repairCounterpoint", &counterpoint_probes::counterpoint_repair_repair_counterpoint},
    {"counterpointRepair.validateCounterpointOutput",
     &counterpoint_probes::counterpoint_repair_validate_counterpoint_output},
    {"defectScanner.buildScanConfig", &tier3_probes::defect_scanner_build_scan_config},
    {"defectScanner.scanForDefects", &tier3_probes::defect_scanner_scan_for_defects},
    {"diagnosticTrace.isDiagnosticEnabled", &engine_probes::diagnostic_trace_is_diagnostic_enabled},
    {"dropVoicings.applyDropVoicing", &repair_probes::drop_voicings_apply_drop_voicing},
    {"dropVoicings.applyDropVoicingToVoices", &repair_probes::drop_voicings_apply_drop_voicing_to_voices},
    {"exportedPlacementTruth.getExportedMelodyPitchAtBeat",
     &sonority_probes::exported_placement_truth_get_exported_melody_pitch_at_beat},
    {"exportedPlacementTruth.getExportedVoicePlacementStats",
     &sonority_probes::exported_placement_truth_get_exported_voice_placement_stats},
    {"exportedPlacementTruth.resolveExportedPlacementTruth",
     &sonority_probes::exported_placement_truth_resolve_exported_placement_truth},
    {"exportedPlacementTruth.resolveExportedVoicePlacement",
     &sonority_probes::exported_placement_truth_resolve_exported_voice_placement},
    {"finalExportWindowing.buildFinalExportWindows",
     &sonority_probes::final_export_windowing_build_final_export_windows},
    {"finalExportWindowing.getMelodyWindowEnd", &sonority_probes::final_export_windowing_get_melody_window_end},
    {"finalPassSequenceOptimizer.optimizeFinalPassSequence",
     &adapter_probes::final_pass_sequence_optimizer_optimize_final_pass_sequence},
    {"generateRefinement.createTier3Output", &tier3_probes::generate_refinement_create_tier3_output},
    {"generateRefinement.generateRefinement", &tier3_probes::generate_refinement_generate_refinement},
    {"generateVoices.enforceRangeSeparation", &route_probes::generate_voices_enforce_range_separation},
    {"generateVoices.generateVoices", &route_probes::generate_voices_generate_voices},
    {"harmonicSkeleton.generateHarmonicSkeleton", &planning_probes::harmonic_skeleton_generate_harmonic_skeleton},
    {"harmonicSkeleton.generateMelodyAlignedSkeleton",
     &planning_probes::harmonic_skeleton_generate_melody_aligned_skeleton},
    {"humanization.calculatePhrasePosition", &engine_probes::humanization_calculate_phrase_position},
    {"humanization.humanizeVelocity", &engine_probes::humanization_humanize_velocity},
    {"humanization.isStrongBeatPosition", &engine_probes::humanization_is_strong_beat_position},
    {"inversionDiversity.categorizeByInversion", &voice_generation_probes::inversion_diversity_categorize_by_inversion},
    {"inversionDiversity.computePitchClassDiversity",
     &voice_generation_probes::inversion_diversity_compute_pitch_class_diversity},
    {"inversionDiversity.selectDiverseVoicings", &voice_generation_probes::inversion_diversity_select_diverse_voicings},
    {"jsmath.cos", &engine_probes::jsmath_cos},
    {"jsmath.log2", &engine_probes::jsmath_log2},
    {"jsmath.pow", &engine_probes::jsmath_pow},
    {"jsmath.sin", &engine_probes::jsmath_sin},
    {"melodicChordImplication.melodicImplicationScore",
     &chord_vocabulary_probes::melodic_chord_implication_melodic_implication_score},
    {"melodicChordImplication.strongBeatWeight",
     &chord_vocabulary_probes::melodic_chord_implication_strong_beat_weight},
    {"melodicHarmonicAlignment.beatStrength", &chord_vocabulary_probes::melodic_harmonic_alignment_beat_strength},
    {"melodyAnalysis.computeChromaticRatio", &planning_probes::melody_analysis_compute_chromatic_ratio},
    {"melodyAnalysis.computeRegisterZones", &planning_probes::melody_analysis_compute_register_zones},
    {"oraclePostGenerationFinalizer.applyOracleChordToneSnapIfNeeded",
     &tier3_probes::oracle_post_generation_finalizer_apply_oracle_chord_tone_snap_if_needed},
    {"oraclePostGenerationFinalizer.computeOracleAugmentedScale",
     &tier3_probes::oracle_post_generation_finalizer_compute_oracle_augmented_scale},
    {"oraclePostGenerationFinalizer.createOracleEmptyOutput",
     &tier3_probes::oracle_post_generation_finalizer_create_oracle_empty_output},
    {"oraclePostGenerationFinalizer.createOracleTier2ToTier3Passthrough",
     &tier3_probes::oracle_post_generation_finalizer_create_oracle_tier2_to_tier3_passthrough},
    {"oracleRoutePolicy.annotateOracleRuntimeTelemetry",
     &route_probes::oracle_route_policy_annotate_oracle_runtime_telemetry},
    {"oracleRoutePolicy.applyOracleSoftRedistribution",
     &route_probes::oracle_route_policy_apply_oracle_soft_redistribution},
    {"oracleRoutePolicy.resolveOraclePipelineRoute", &route_probes::oracle_route_policy_resolve_oracle_pipeline_route},
    {"oracleRoutePolicy.resolveOracleTier1Config", &route_probes::oracle_route_policy_resolve_oracle_tier1_config},
    {"oracleRoutePolicy.resolveOracleTier3ExecutionMode",
     &route_probes::oracle_route_policy_resolve_oracle_tier3_execution_mode},
    {"oracleRoutePolicy.resolveOracleTier3ExecutionRole",
     &route_probes::oracle_route_policy_resolve_oracle_tier3_execution_role},
    {"oracleRoutePolicy.shouldApplySubBassRoughnessCap",
     &route_probes::oracle_route_policy_should_apply_sub_bass_roughness_cap},
    {"oracleRoutePolicy.shouldEnableOracleScopedPlannerByDefault",
     &route_probes::oracle_route_policy_should_enable_oracle_scoped_planner_by_default},
    {"oracleTier2InputBuilder.buildOracleTier2Input",
     &route_probes::oracle_tier2_input_builder_build_oracle_tier2_input},
    {"outputAdapter.adaptOracleOutput", &adapter_probes::output_adapter_adapt_oracle_output},
    {"outputAdapterChordMetadata.extractChordMetadata",
     &adapter_probes::output_adapter_chord_metadata_extract_chord_metadata},
    {"outputAdapterChordMetadata.extractChordMetadataAtTimes",
     &adapter_probes::output_adapter_chord_metadata_extract_chord_metadata_at_times},
    {"outputAdapterChordMetadata.extractChordPitchClassesAtTimes",
     &adapter_probes::output_adapter_chord_metadata_extract_chord_pitch_classes_at_times},
    {"outputAdapterChordMetadata.resolveChordInfoAtTimeOrIndex",
     &adapter_probes::output_adapter_chord_metadata_resolve_chord_info_at_time_or_index},
    {"outputAdapterPlacementGuard.runOutputAdapterPlacementGuardPasses",
     &finishing_pass_probes::output_adapter_placement_guard_run_output_adapter_placement_guard_passes},
    {"outputAdapterProjection.convertTier3VoiceToHarmonyVoice",
     &adapter_probes::output_adapter_projection_convert_tier3_voice_to_harmony_voice},
    {"outputAdapterProjection.projectTier3VoicesToHarmonyVoices",
     &adapter_probes::output_adapter_projection_project_tier3_voices_to_harmony_voices},
    {"outputAdapterRangePolicy.buildOutputAdapterRangeContext",
     &adapter_probes::output_adapter_range_policy_build_output_adapter_range_context},
    {"outputAdapterVoiceOrderNormalization.normalizeChordVoiceRegisterOrder",
     &adapter_probes::output_adapter_voice_order_normalization_normalize_chord_voice_register_order},
    {"perVoiceViterbi.buildMelodicLineContext", &voice_generation_probes::per_voice_viterbi_build_melodic_line_context},
    {"perVoiceViterbi.generateDiatonicIntervalCandidates",
     &voice_generation_probes::per_voice_viterbi_generate_diatonic_interval_candidates},
    {"perVoiceViterbi.generatePedalCandidates", &voice_generation_probes::per_voice_viterbi_generate_pedal_candidates},
    {"perVoiceViterbi.generatePerVoiceViterbi", &voice_generation_probes::per_voice_viterbi_generate_per_voice_viterbi},
    {"perVoiceViterbi.generateSinglePitchCandidates",
     &voice_generation_probes::per_voice_viterbi_generate_single_pitch_candidates},
    {"postGenerationRepair.diagnoseVoiceCrossings", &repair_probes::post_generation_repair_diagnose_voice_crossings},
    {"postGenerationRepair.postProcessVoices", &repair_probes::post_generation_repair_post_process_voices},
    {"postGenerationRepair.repairChordCompleteness", &repair_probes::post_generation_repair_repair_chord_completeness},
    {"postGenerationRepair.repairExposedMajorSeconds",
     &repair_probes::post_generation_repair_repair_exposed_major_seconds},
    {"postGenerationRepair.repairHarshDissonances", &repair_probes::post_generation_repair_repair_harsh_dissonances},
    {"postGenerationRepair.repairMelodyTritones", &repair_probes::post_generation_repair_repair_melody_tritones},
    {"postGenerationRepair.repairParallelMotion", &repair_probes::post_generation_repair_repair_parallel_motion},
    {"postGenerationRepair.repairParallelPerfects", &repair_probes::post_generation_repair_repair_parallel_perfects},
    {"postGenerationRepair.repairSpacingViolations", &repair_probes::post_generation_repair_repair_spacing_violations},
    {"postGenerationRepair.repairUnisons", &repair_probes::post_generation_repair_repair_unisons},
    {"postGenerationRepair.repairUnrecoveredLeaps", &repair_probes::post_generation_repair_repair_unrecovered_leaps},
    {"postGenerationRepair.repairVoiceCrossings", &repair_probes::post_generation_repair_repair_voice_crossings},
    {"postGenerationRepair.snapToChordTones", &repair_probes::post_generation_repair_snap_to_chord_tones},
    {"qualityMetrics.calculateCommonToneRetention", &tier3_probes::quality_metrics_calculate_common_tone_retention},
    {"qualityMetrics.calculateContraryMotionRatio", &tier3_probes::quality_metrics_calculate_contrary_motion_ratio},
    {"qualityMetrics.calculateLeapRecoveryRate", &tier3_probes::quality_metrics_calculate_leap_recovery_rate},
    {"qualityMetrics.calculateOverallScore", &tier3_probes::quality_metrics_calculate_overall_score},
    {"qualityMetrics.calculatePhraseArcMetrics", &tier3_probes::quality_metrics_calculate_phrase_arc_metrics},
    {"qualityMetrics.calculateSpacingQuality", &tier3_probes::quality_metrics_calculate_spacing_quality},
    {"qualityMetrics.calculateStepwiseMotionRatio", &tier3_probes::quality_metrics_calculate_stepwise_motion_ratio},
    {"qualityMetrics.computeQualityMetrics", &tier3_probes::quality_metrics_compute_quality_metrics},
    {"qualityMetrics.countParallelPerfectViolations", &tier3_probes::quality_metrics_count_parallel_perfect_violations},
    {"qualityMetrics.countVoiceCrossingViolations", &tier3_probes::quality_metrics_count_voice_crossing_violations},
    {"realizationRiskScreen.isLikelyStrongBeat",
     &chord_vocabulary_probes::realization_risk_screen_is_likely_strong_beat},
    {"realizationRiskScreen.scoreAlternateRootImplicationRisk",
     &chord_vocabulary_probes::realization_risk_screen_score_alternate_root_implication_risk},
    {"realizationRiskScreen.scoreCounterpoint2vAboveRealizabilityRisk",
     &chord_vocabulary_probes::realization_risk_screen_score_counterpoint_2v_above_realizability_risk},
    {"repairFormatBridge.applyFinalRepair", &repair_probes::repair_format_bridge_apply_final_repair},
    {"repairFormatBridge.convertFromRepairFormat", &repair_probes::repair_format_bridge_convert_from_repair_format},
    {"repairFormatBridge.convertToRepairFormat", &repair_probes::repair_format_bridge_convert_to_repair_format},
    {"routePipelines.applyFourPartSatbRoleAwareVoiceRanges",
     &route_probes::route_pipelines_apply_four_part_satb_role_aware_voice_ranges},
    {"routePipelines.getConfiguredTier3Iterations", &route_probes::route_pipelines_get_configured_tier3_iterations},
    {"routePipelines.runCounterpointPipeline", &counterpoint_probes::route_pipelines_run_counterpoint_pipeline},
    {"routePipelines.runHybridMultiVoicePipeline",
     &route_pipeline_probe::route_pipelines_run_hybrid_multi_voice_pipeline},
    {"routePipelines.runPerVoiceViterbiPipeline",
     &route_pipeline_probe::route_pipelines_run_per_voice_viterbi_pipeline},
    {"routePipelines.runResolvedPipeline", &route_probes::route_pipelines_run_resolved_pipeline},
    {"routePipelines.runShellFillPipeline", &route_pipeline_probe::route_pipelines_run_shell_fill_pipeline},
    {"routePipelines.runSimultaneousTier3Pipeline", &route_probes::route_pipelines_run_simultaneous_tier3_pipeline},
    {"routePipelines.shouldPreserveExactIntervalFamilyPitchDuringScaleLock",
     &route_probes::route_pipelines_should_preserve_exact_interval_family_pitch_during_scale_lock},
    {"singleVoiceGenerator.classifyMotion", &single_voice_probes::single_voice_generator_classify_motion},
    {"singleVoiceGenerator.computeMotifReusePenalty",
     &single_voice_probes::single_voice_generator_compute_motif_reuse_penalty},
    {"singleVoiceGenerator.countParallelPerfects",
     &single_voice_probes::single_voice_generator_count_parallel_perfects},
    {"singleVoiceGenerator.filterSecondAboveCandidatesByChordIdentity",
     &single_voice_probes::single_voice_generator_filter_second_above_candidates_by_chord_identity},
    {"singleVoiceGenerator.generateChordToneCandidates",
     &single_voice_probes::single_voice_generator_generate_chord_tone_candidates},
    {"singleVoiceGenerator.generateConsonantCandidates",
     &single_voice_probes::single_voice_generator_generate_consonant_candidates},
    {"singleVoiceGenerator.generateCounterpointVoice",
     &single_voice_probes::single_voice_generator_generate_counterpoint_voice},
    {"singleVoiceGenerator.generateMelodyIntervalCandidates",
     &single_voice_probes::single_voice_generator_generate_melody_interval_candidates},
    {"singleVoiceGenerator.isConsonant", &single_voice_probes::single_voice_generator_is_consonant},
    {"singleVoiceGenerator.isStrongBeat", &single_voice_probes::single_voice_generator_is_strong_beat},
    {"singleVoiceGenerator.scoreChordalCandidate",
     &single_voice_probes::single_voice_generator_score_chordal_candidate},
    {"singleVoiceGenerator.scoreCounterpointCandidate",
     &single_voice_probes::single_voice_generator_score_counterpoint_candidate},
    {"skeletonPlanner.getPhraseBreakPositions", &planning_probes::skeleton_planner_get_phrase_break_positions},
    {"skeletonPlanner.planChordSequenceForFillSegment",
     &planning_probes::skeleton_planner_plan_chord_sequence_for_fill_segment},
    {"skeletonPlanner.planChordSequenceForMelodyAlignedNotes",
     &planning_probes::skeleton_planner_plan_chord_sequence_for_melody_aligned_notes},
    {"skeletonPlanner.selectChordForFill", &planning_probes::skeleton_planner_select_chord_for_fill},
    {"spreadSemantics.resolveSharedSpreadUiLevel", &engine_probes::spread_semantics_resolve_shared_spread_ui_level},
    {"tensionCurve.computeTensionCurve", &planning_probes::tension_curve_compute_tension_curve},
    {"tier1ChordPoolPolicy.getRealizationAwareChordCandidates",
     &chord_vocabulary_probes::tier1_chord_pool_policy_get_realization_aware_chord_candidates},
    {"tier1Orchestrator.analyzeMelodyRange", &planning_probes::tier1_orchestrator_analyze_melody_range},
    {"tier1Orchestrator.computeDefaultTensionCurve",
     &planning_probes::tier1_orchestrator_compute_default_tension_curve},
    {"tier1Orchestrator.getMelodyDuration", &planning_probes::tier1_orchestrator_get_melody_duration},
    {"tier3PhraseArcScoring.evaluatePhraseArc", &tier3_probes::tier3_phrase_arc_scoring_evaluate_phrase_arc},
    {"verticalSonorityAnalyzer.resolvePresetSubstitutionIntensity",
     &sonority_probes::vertical_sonority_analyzer_resolve_preset_substitution_intensity},
    {"verticalSonorityAnalyzer.suggestPresetChordAlternatives",
     &sonority_probes::vertical_sonority_analyzer_suggest_preset_chord_alternatives},
    {"verticalSonorityMicroscope.analyzeVerticalSonority",
     &sonority_probes::vertical_sonority_microscope_analyze_vertical_sonority},
    {"verticalSonorityMicroscope.intersectPitchClasses",
     &sonority_probes::vertical_sonority_microscope_intersect_pitch_classes},
    {"verticalSonorityMicroscope.recognizeChordFromPitchClasses",
     &sonority_probes::vertical_sonority_microscope_recognize_chord_from_pitch_classes},
    {"verticalSonorityMicroscope.resolveChordIdentitySupportPitchClass",
     &sonority_probes::vertical_sonority_microscope_resolve_chord_identity_support_pitch_class},
    {"verticalSonorityMicroscope.uniquePitchClasses",
     &sonority_probes::vertical_sonority_microscope_unique_pitch_classes},
    {"voiceLeadingGraph.buildVoiceLeadingGraph", &search_probes::voice_leading_graph_build_voice_leading_graph},
    {"voiceLeadingGraph.voiceLeadingCost", &search_probes::voice_leading_graph_voice_leading_cost},
};

// Written out by hand because std::islower is not constexpr and follows the current C locale,
// while the table check has to run in the compiler and give the same answer everywhere. The bounds
// are inclusive, so both 'a' and 'z' pass.
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
// Underscores, hyphens and spaces fail, so a probe name cannot simply copy the underscore style of
// its function: jsmath_cos is the function, "jsmath.cos" the name. Bytes of non-ASCII UTF-8
// characters fail too, whether char is signed or not, because they lie outside all three ranges.
// The full stop is not a word character either; well_formed_name lets one through by its position.
constexpr bool is_word_char(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// 10 to 116 ASCII letters and digits with exactly one full stop between two
// words that each begin with a lower-case letter.
constexpr bool well_formed_name(std::string_view name) {
  // Both limits are inclusive. "jsmath.cos" has six letters, the full stop and three letters,
  // which makes exactly 10, so it only just passes; a module and function name one letter shorter
  // in total would stop the build. The lower limit also guarantees that the name is not empty,
  // which the read of name[0] further down relies on.
  if (name.size() < 10 || name.size() > 116) return false;
  // Finds the first full stop only. Any later one is caught by the character loop, which excuses
  // just this position.
  const std::size_t dot = name.find('.');
  // The npos test has to stand on its own: npos is the largest std::size_t, so npos + 1 wraps to 0
  // and the second test would not catch it. Without the first test "jsmathcosine" would pass, as
  // name[0] would be checked twice and every character is a letter. The second test refuses a name
  // that ends in its full stop, such as "jsmathcos.", where dot is 9 and the size 10, and so keeps
  // name[dot + 1] inside the text.
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
  // Also settles that neither word is empty. A name that starts with the full stop fails on
  // name[0], and two full stops in a row fail on name[dot + 1]. Digits are fine inside a word but
  // not at its start, so "jsmath.2pow" is refused while
  // "oracleTier2InputBuilder.buildOracleTier2Input" passes.
  if (!is_lower(name[0]) || !is_lower(name[dot + 1])) return false;
  // Goes over the whole name, the two first letters included; testing them again is harmless and
  // keeps the loop free of special cases other than the full stop.
  for (std::size_t i = 0; i < name.size(); ++i) {
    // This is where "exactly one full stop" is enforced. In "jsmath.cos.sin" the first stop is at
    // 6 and is excused, but the one at 10 is not a word character, so the name fails.
    if (i != dot && !is_word_char(name[i])) return false;
  }
  // Reached only with a length in range, one full stop with a lower-case letter at the start and
  // right after it, and letters or digits everywhere else.
  return true;
}

// Every name well formed; no two entries share a name or a probe.
constexpr bool table_is_sound() {
  // Taken from the array itself, so a new row is covered by the check without a count to keep in
  // step.
  const std::size_t n = std::size(kProbes);
  // Checks the form of entry i and then compares it with the entries after it, which covers each
  // pair once: four rows would take 3 + 2 + 1 = 6 comparisons. The work grows with the square of
  // the table, but it is done by the compiler and costs nothing at run time. Compilers limit the
  // steps of one constant evaluation, so a very much larger table could need a raised limit or a
  // cheaper check.
  for (std::size_t i = 0; i < n; ++i) {
    // The null test matters because probe_registry returns the pointer as it stands. A null entry
    // would come back as an optional that holds a value, so a caller testing only for std::nullopt
    // would take the probe as found and call through a null pointer.
    if (!well_formed_name(kProbes[i].name) || kProbes[i].fn == nullptr) return false;
    // Starts at i + 1 because an entry compared with itself always matches and would make every
    // table fail. Earlier entries need no second look, as they were compared with entry i when the
    // outer loop stood on them.
    for (std::size_t j = i + 1; j < n; ++j) {
      // A repeated name would make the later row unreachable, since the lookup stops at the first
      // match. A repeated function usually means a copied row whose name was changed but not its
      // pointer: a "jsmath.sin" row still pointing at engine_probes::jsmath_cos is caught, because
      // "jsmath.cos" uses that function already. Two rows with their functions exchanged are not
      // caught, as both names and both pointers stay unique, so the pairing within a row has to be
      // checked by eye.
      if (kProbes[i].name == kProbes[j].name || kProbes[i].fn == kProbes[j].fn) return false;
    }
  }
  // Says nothing about the order of the rows. Neither this check nor the lookup needs them sorted,
  // so a misplaced row still works; alphabetical order only helps a reader find it and shapes what
  // probe_table lists.
  return true;
}
// Evaluated whenever this source file is compiled, so a table that breaks a rule never becomes a
// running program. Every failure shows the same text, a null function included, and the text does
// not name the row; look first at the rows just added or changed. Because the check needs kProbes
// as a constant, the table has to stay constexpr, and rows cannot be added at run time.
static_assert(table_is_sound(), "probe table: malformed name, repeated name or repeated probe");

}  // namespace

// Looks a probe up by its full name and returns the function without calling it; reading the input
// and reporting errors is left to the probe and its caller. The name is only read during the call,
// so the text behind the view need not live any longer. Nothing is changed or cached, so calls
// from several threads at once do not disturb each other.
std::optional<ProbeFn> probe_registry(std::string_view name) {
  // A plain scan from the first row. The names are unique, so at most one row can match and the
  // order of the rows affects only how soon it is met, not which function is returned. An unknown
  // name costs a walk through the whole table.
  for (const ProbeEntry& e : kProbes) {
    // The match is exact, case included: "jsmath.cos" is found, while "jsmath.Cos", "jsmath" alone
    // or a name with a trailing space is not. There is no prefix search and no trimming, so a
    // caller has to pass the name just as the table spells it.
    if (e.name == name) return e.fn;
  }
  // An unknown name is an ordinary answer here and not an error, so the caller must test the
  // optional before using it. An empty name always ends up here, because the table check refuses
  // names shorter than 10 characters.
  return std::nullopt;
}

// The span refers to the table itself and copies nothing. The array has static storage, so the
// view stays valid for the whole run, and its elements are const, so a caller can list the probes
// but not change them. Since the table is a compile-time constant, it is ready even for code that
// runs during static initialization in another source file. The rows come in the order written
// above, so moving one changes the order a caller sees.
std::span<const ProbeEntry> probe_table() { return kProbes; }

}  // namespace harmony_core::api
